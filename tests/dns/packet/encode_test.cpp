#include "dns/packet/encode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "base/bytes.hpp"
#include "dns/core.hpp"
#include "dns/packet/decode.hpp"
#include "support/hex.hpp"
#include "support/walk.hpp"

namespace {

namespace p = dns::packet;
namespace rm = dns::rr_map;
namespace nm = dns::name_rr_map;
using dns::opcode::t;
using p::proto;
using test_support::to_hex;

// Callers must pass text that parses: value() is taken at once, with no path that reports a bad
// name as a test failure.
dns::name::t name(std::string_view s) { return base::domain_name::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }

const dns::name::t zone = name("example.com");

// Only the serial varies, which is what tells old and new zone versions apart in the IXFR
// messages. The last field, 300, also shows up as the TTL (0000012c) of the SOA records in the
// expected bytes, since no separate TTL is given here.
dns::soa::t soa(std::int32_t serial) {
  return {name("ns1.example.com"), name("hostmaster.example.com"), serial, 7200, 3600, 1209600, 300};
}
// One TTL covers the whole address set, so records that need different TTLs need separate
// bindings.
rm::b a_b(std::int32_t ttl, std::vector<std::string_view> ips) {
  rm::Ipv4_set s;
  for (auto ip : ips) s.insert(ip4(ip));
  return rm::make_b(rm::A, {ttl, std::move(s)});
}
// The fixed TTLs here and in the CNAME builder are part of the expected hex: 3600 appears as
// 00000e10 and 300 as 0000012c.
rm::b ns_b(std::string_view host) { return rm::make_b(rm::Ns, {3600, {name(host)}}); }
rm::b cname_b(std::string_view target) { return rm::make_b(rm::Cname, {300, name(target)}); }
rm::b txt_b(std::int32_t ttl, std::string s) { return rm::make_b(rm::Txt, {ttl, {std::move(s)}}); }

// n A records 10.0.x.y under one name.
rm::b many_a(int n) {
  rm::Ipv4_set s;
  for (int i = 0; i < n; ++i) s.insert(base::ip::v4::of_int32(0x0a000000u + static_cast<unsigned>(i)));
  return rm::make_b(rm::A, {60, std::move(s)});
}

// p::add returns the extended set instead of changing its argument, so the result has to be
// assigned back on each pass.
p::flags flags(std::initializer_list<p::flag> fs) {
  p::flags s;
  for (auto f : fs) s = p::add(s, f);
  return s;
}

p::question::t q(std::string_view n, p::question::type ty) { return {name(n), std::move(ty)}; }
p::question::type qa() { return rm::K{rm::k(rm::A)}; }

nm::t map(std::vector<std::pair<std::string_view, rm::b>> rrs) {
  nm::t m;
  for (auto& [n, b] : rrs) nm::add_to(m, name(n), std::move(b));
  return m;
}

// Sets the payload size alone and leaves the other EDNS fields at their defaults. The encoder may
// advertise another size over UDP, so the number given here is not necessarily the one on the
// wire.
dns::edns::t edns(int payload) { return dns::edns::create({.payload_size = payload}); }

// The update the tool sends: remove every A of host.example.com, add one A.
p::t tool_update() {
  // Removal comes before addition, and the bytes keep that order: the removal goes out with class
  // ANY (00ff), TTL 0 and no data, the addition with class IN, TTL 60 and the address. Both count
  // in the third header count, which is therefore 2.
  p::update::t u;
  p::update::add_to_list(u.updates, name("host.example.com"), p::update::Remove{rm::k(rm::A)});
  p::update::add_to_list(u.updates, name("host.example.com"), p::update::Add{a_b(60, {"192.0.2.1"})});
  return p::create({0x1234, {}}, p::question::create(zone, rm::k(rm::Soa)), p::Update{std::move(u)});
}

// Encodes to seven answer records: the SOA, one NS, one MX, three A records and the same SOA
// again, since a full zone transfer is framed by its SOA at both ends.
p::t axfr_reply() {
  return p::create({0x0102, flags({p::flag::Authoritative})}, q("example.com", rm::Axfr{}),
                   p::Axfr_reply{{soa(3), map({{"example.com", ns_b("ns1.example.com")},
                                               {"mail.example.com",
                                                rm::make_b(rm::Mx, {3600, {dns::mx::t{10, name("ns1.example.com")}}})},
                                               {"ns1.example.com", a_b(3600, {"192.0.2.1"})},
                                               {"www.example.com", a_b(600, {"192.0.2.2", "192.0.2.3"})}})}});
}

// The difference goes from serial 1 to serial 3, with the removed records before the added ones.
// On the wire that is SOA 3, SOA 1, the old A, SOA 3, the new A and TXT, and SOA 3 once more:
// seven answers.
p::t ixfr_reply() {
  return p::create({0x0203, flags({p::flag::Authoritative})}, q("example.com", rm::Ixfr{}),
                   p::Ixfr_reply{{soa(3), p::ixfr::Difference{soa(1), map({{"old.example.com", a_b(600, {"192.0.2.7"})}}),
                                                               map({{"new.example.com", a_b(600, {"192.0.2.8"})},
                                                                    {"new.example.com", txt_b(600, "hello")}})}}});
}

// www -> web -> srv.example.net A; other.example.com is not on the chain.
p::answer::t chain() {
  return {map({{"www.example.com", cname_b("web.example.com")},
               {"web.example.com", cname_b("srv.example.net")},
               {"srv.example.net", a_b(60, {"192.0.2.9"})},
               {"other.example.com", a_b(60, {"192.0.2.10"})}}),
          map({{"example.com", ns_b("ns1.example.com")}})};
}

// The expected bytes hold three answers although the map has four names: the encoder follows the
// CNAMEs from the question and drops other.example.com. ARCOUNT is 2 because the OPT record is
// counted with the additional A record.
p::t cname_answer() {
  return p::create({0x0304, flags({p::flag::Authoritative, p::flag::Recursion_desired})}, q("www.example.com", qa()),
                   p::Answer{chain()},
                   {.additional = map({{"ns1.example.com", a_b(3600, {"192.0.2.1"})}}), .edns = edns(4096)});
}

// Reads a big-endian header field. The offsets used are 6 for ANCOUNT, 8 for NSCOUNT and 10 for
// ARCOUNT.
std::uint16_t u16(const std::string& b, int off) { return base::bytes::get_u16(b, off); }
// TC is bit 0x02 of the third header byte. at() throws on a shorter string, so an empty encoding
// cannot pass for an untruncated one.
bool tc(const std::string& b) { return (static_cast<unsigned char>(b.at(2)) & 0x02) != 0; }

TEST(EncodeSizeEdns, LimitsAndPayloadPerTransportAndDirection) {
  // The limit and payload fields are the expected results. Over TCP the caller's maximum is
  // ignored and the payload stays 1232. A UDP maximum can only lower the limit: 4096 still gives
  // 400 for a reply, while 300 gives 300. A UDP request also advertises the lowered maximum, 1000
  // in the table, but a reply stays at 512.
  struct row {
    proto pr;
    bool request;
    std::optional<int> max;
    int limit;
    int payload;
  } rows[] = {
      {proto::Tcp, true, std::nullopt, 65535, 1232}, {proto::Tcp, false, 512, 65535, 1232},
      {proto::Udp, true, std::nullopt, 1484, 4096},  {proto::Udp, true, 1000, 1000, 1000},
      {proto::Udp, false, std::nullopt, 400, 512},   {proto::Udp, false, 4096, 400, 512},
      {proto::Udp, false, 300, 300, 512},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.pr == proto::Tcp ? "tcp " : "udp ") << r.request << " " << r.max.value_or(-1));
    auto s = p::size_edns(r.pr, r.request, edns(1232), r.max);
    EXPECT_EQ(s.max, r.limit);
    ASSERT_TRUE(s.edns);
    EXPECT_EQ(s.edns->payload_size, r.payload);
    // The size limit must not depend on EDNS being present, and no EDNS data may be invented when
    // none was passed.
    auto none = p::size_edns(r.pr, r.request, std::nullopt, r.max);
    EXPECT_EQ(none.max, r.limit);
    EXPECT_FALSE(none.edns);
  }
}

// Bytes from dnspython 2.3 (Debian's python3-dnspython) building the same
// messages, records in the same order.
TEST(Encode, ExactBytesAgainstDnspython) {
  struct row {
    const char* what;
    p::t m;
    proto pr;
    std::string hex;
  } rows[] = {
      {"axfr", axfr_reply(), proto::Tcp,
       "010284000001000700000000076578616d706c6503636f6d0000fc0001c00c000600010000012c0027036e7331c00c0a686f73746d61"
       "73746572c00c0000000300001c2000000e10001275000000012cc00c0002000100000e100002c029046d61696cc00c000f000100000e"
       "100004000ac029c0290001000100000e100004c000020103777777c00c00010001000002580004c0000202c08300010001000002580004"
       "c0000203c00c000600010000012c0018c029c02f0000000300001c2000000e10001275000000012c"},
      {"ixfr", ixfr_reply(), proto::Tcp,
       "020384000001000700000000076578616d706c6503636f6d0000fb0001c00c000600010000012c0027036e7331c00c0a686f73746d61"
       "73746572c00c0000000300001c2000000e10001275000000012cc00c000600010000012c0018c029c02f0000000100001c2000000e10"
       "001275000000012c036f6c64c00c00010001000002580004c0000207c00c000600010000012c0018c029c02f0000000300001c200000"
       "0e10001275000000012c036e6577c00c00010001000002580004c0000208c0ac001000010000025800060568656c6c6fc00c00060001"
       "0000012c0018c029c02f0000000300001c2000000e10001275000000012c"},
      // A UDP reply advertises 512 whatever the requester asked for.
      {"cname chain", cname_answer(), proto::Udp,
       "03048500000100030001000203777777076578616d706c6503636f6d0000010001c00c000500010000012c000603776562c010c02d00"
       "0500010000012c001103737276076578616d706c65036e657400c03f000100010000003c0004c0000209c0100002000100000e100006"
       "036e7331c010c06c0001000100000e100004c00002010000290200000000000000"},
      {"tool update", tool_update(), proto::Tcp,
       "123428000001000000020000076578616d706c6503636f6d000006000104686f7374c00c000100ff000000000000c01d000100010000"
       "003c0004c0000201"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto e = p::encode(r.pr, r.m);
    // Both sides go through to_hex, so spacing and letter case in the table do not matter and a
    // mismatch prints as readable bytes.
    EXPECT_EQ(to_hex(e.bytes), to_hex(test_support::hex(r.hex)));
    EXPECT_EQ(e.max, r.pr == proto::Tcp ? 65535 : 400);
  }
}

// The response codes of 16 and more.
std::vector<dns::rcode::t> extended_rcodes() {
  std::vector<dns::rcode::t> r;
  for (int n = 16; n < 4096; ++n)
    if (auto c = dns::rcode::of_int(n)) r.push_back(*c);
  return r;
}

p::t error_reply(dns::rcode::t rc, std::optional<dns::edns::t> e = std::nullopt) {
  return p::create({0xabcd, {}}, q("example.com", qa()), p::Rcode_error{rc, t::Query, {}}, {.edns = e});
}

TEST(Encode, ExtendedRcodeTravelsInOpt) {
  // Header rcode 0, extended rcode 1 in the OPT record's TTL.
  EXPECT_EQ(to_hex(p::encode(proto::Udp, error_reply(dns::rcode::t::BadVersOrSig, edns(1232))).bytes),
            to_hex("abcd 8000 0001 0000 0000 0001 076578616d706c6503636f6d00 0001 0001"
                   "00 0029 0200 01000000 0000"_hex));
  // Below 16 a message without EDNS data gets no OPT record.
  EXPECT_EQ(to_hex(p::encode(proto::Udp, error_reply(dns::rcode::t::NotZone)).bytes),
            to_hex("abcd 800a 0001 0000 0000 0000 076578616d706c6503636f6d00 0001 0001"_hex));
}

// Without EDNS data an rcode of 16 or more gets an OPT record with the
// defaults (payload 512, version 0, DO clear, no options) for its upper
// bits, over either transport; the decoder reads the same error reply back.
TEST(Encode, ExtendedRcodeWithoutEdnsAddsTheDefaultOpt) {
  const auto codes = extended_rcodes();
  ASSERT_EQ(codes.size(), 8u);  // 16 to 23
  for (auto rc : codes) {
    for (auto pr : {proto::Udp, proto::Tcp}) {
      SCOPED_TRACE(testing::Message() << dns::rcode::to_int(rc) << (pr == proto::Tcp ? " tcp" : " udp"));
      const int n = dns::rcode::to_int(rc);
      const auto b = p::encode(pr, error_reply(rc)).bytes;
      const std::string opt = "00 0029 0200"_hex + std::string(1, static_cast<char>(n >> 4)) + "00 0000 0000"_hex;
      EXPECT_EQ(to_hex(b), to_hex("abcd 80"_hex + std::string(1, static_cast<char>(n & 0x0f)) +
                                  "0001 0000 0000 0001 076578616d706c6503636f6d00 0001 0001"_hex + opt));
      auto d = p::decode(b);
      ASSERT_TRUE(d) << base::pretty::to_string(p::pp_err, d.error());
      EXPECT_TRUE(p::equal(*d, error_reply(rc, dns::edns::create({.extended_rcode = n >> 4}))));
    }
  }
}

// The full encoding cut after its first n bytes, TC set and the counts given:
// what a truncated encoding must be.
std::string cut(std::string full, std::size_t n, int an, int ns, int ar) {
  // n must lie past the question: the code below writes header bytes 2 to 11, and QDCOUNT is left
  // as it was. For an update the same three counts stand for prerequisites, updates and additional
  // records.
  full.resize(n);
  full[2] = static_cast<char>(static_cast<unsigned char>(full[2]) | 0x02);
  base::bytes::set_u16(full, 6, static_cast<std::uint16_t>(an));
  base::bytes::set_u16(full, 8, static_cast<std::uint16_t>(ns));
  base::bytes::set_u16(full, 10, static_cast<std::uint16_t>(ar));
  return full;
}

// A cut message with the OPT record appended, ARCOUNT counting it.
std::string with_opt(std::string b, const std::string& opt) {
  base::bytes::set_u16(b, 10, static_cast<std::uint16_t>(base::bytes::get_u16(b, 10) + 1));
  return b + opt;
}
const std::string opt_512 = "00 0029 0200 00 00 0000 0000"_hex;

TEST(Encode, TruncatesAtUdpLimitsAfterTheLastWholeRecord) {
  // ab.example.com A: header and question 32 bytes, each A record 16.
  const auto answer = [](int n, p::create_opts o = {}) {
    return p::create({7, {}}, q("ab.example.com", qa()), p::Answer{{map({{"ab.example.com", many_a(n)}}), {}}},
                     std::move(o));
  };
  {
    SCOPED_TRACE("exactly 400 bytes");
    auto e = p::encode(proto::Udp, answer(23));
    EXPECT_EQ(e.bytes.size(), 400u);
    EXPECT_FALSE(tc(e.bytes));
    EXPECT_EQ(e.bytes, p::encode(proto::Tcp, answer(23)).bytes);
  }
  {
    SCOPED_TRACE("one record more");
    auto e = p::encode(proto::Udp, answer(24));
    EXPECT_EQ(e.max, 400);
    EXPECT_EQ(to_hex(e.bytes), to_hex(cut(p::encode(proto::Tcp, answer(24)).bytes, 400, 23, 0, 0)));
  }
  {
    // The answer fits, the authority section only in part; the additional
    // records are left out, the OPT record (payload 512) kept.
    auto m = p::create({7, {}}, q("ab.example.com", qa()),
                       p::Answer{{map({{"ab.example.com", many_a(20)}}), map({{"example.com", many_a(5)}})}},
                       {.additional = map({{"ns1.example.com", a_b(60, {"192.0.2.1"})}}), .edns = edns(4096)});
    auto full = p::encode(proto::Tcp, m).bytes;
    // 32 + 20 * 16 = 352; the authority owner is a pointer too: 2 records
    // leave the OPT record's 11 bytes within 400, a third would not.
    EXPECT_EQ(to_hex(p::encode(proto::Udp, m).bytes), to_hex(with_opt(cut(full, 384, 20, 2, 0), opt_512)));
  }
  {
    // Everything but the OPT record would fit: the additional record makes
    // way for it.
    auto m = answer(22, {.additional = map({{"ab.example.com", txt_b(60, "")}}), .edns = edns(4096)});
    auto full = p::encode(proto::Tcp, m).bytes;  // 32 + 352 + 12 + 11 = 407
    ASSERT_EQ(full.size(), 407u);
    EXPECT_EQ(to_hex(p::encode(proto::Udp, m).bytes), to_hex(with_opt(cut(full, 384, 22, 0, 0), opt_512)));
  }
  {
    // A request up to 1484 bytes, advertising 4096: 90 records and the OPT
    // record make 1483 bytes; of 100 records 90 fit.
    const auto update = [](int n) {
      p::update::t u;
      p::update::add_to_list(u.updates, name("ab.example.com"), p::update::Add{many_a(n)});
      return p::create({9, {}}, p::question::create(name("ab.example.com"), rm::k(rm::Soa)), p::Update{std::move(u)},
                       {.edns = edns(1232)});
    };
    auto fits = p::encode(proto::Udp, update(90));
    EXPECT_EQ(fits.max, 1484);
    EXPECT_EQ(fits.bytes.size(), 1483u);
    EXPECT_FALSE(tc(fits.bytes));
    EXPECT_EQ(to_hex(fits.bytes.substr(fits.bytes.size() - 11)), "00 00 29 10 00 00 00 00 00 00 00");
    auto full = p::encode(proto::Tcp, update(100)).bytes;
    EXPECT_EQ(to_hex(p::encode(proto::Udp, update(100)).bytes),
              to_hex(with_opt(cut(full, 32 + 90 * 16, 0, 90, 0), "00 00 29 10 00 00 00 00 00 00 00"_hex)));
  }
  {
    // Not even the question fits: the header alone, QDCOUNT 0; below the
    // header nothing at all.
    auto m = answer(1);
    EXPECT_EQ(to_hex(p::encode(proto::Udp, m, 20).bytes), "00 07 82 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(p::encode(proto::Udp, m, 11).bytes, "");
  }
}

// A message with EDNS data cut at any limit: header, question, as many
// whole records as leave room for the OPT record, then the OPT record
// (carrying the rcode's upper bits), TC set, within the limit.
TEST(Encode, TruncationKeepsTheOptRecordWithinTheLimit) {
  const auto qq = q("ab.example.com", qa());
  const auto txts = [](int n) {
    rm::Txt_set s;
    for (int i = 0; i < n; ++i) s.insert(fmt::format("{:04}", i) + std::string(251, 'x'));
    return rm::make_b(rm::Txt, {60, std::move(s)});
  };
  p::update::t u;
  p::update::add_to_list(u.updates, name("ab.example.com"), p::update::Add{many_a(100)});
  struct row {
    const char* what;
    p::t m;
    proto pr;
    std::optional<int> max;
    int limit;
    int record;  // the size of one more record
    int extended_rcode;
    int payload;
    int arcount;  // with the OPT record
  } rows[] = {
      {"udp reply", p::create({1, {}}, qq, p::Answer{{map({{"ab.example.com", many_a(30)}}), {}}}, {.edns = edns(4096)}),
       proto::Udp, std::nullopt, 400, 16, 0, 512, 1},
      {"udp reply, given 300", p::create({1, {}}, qq, p::Answer{{map({{"ab.example.com", many_a(30)}}), {}}},
                                         {.edns = edns(4096)}),
       proto::Udp, 300, 300, 16, 0, 512, 1},
      {"udp reply cut in its additional section",
       p::create({1, {}}, qq, p::Answer{{map({{"ab.example.com", many_a(20)}}), {}}},
                 {.additional = map({{"ns1.example.com", many_a(5)}}), .edns = edns(4096)}),
       proto::Udp, std::nullopt, 400, 16, 0, 512, 3},
      {"udp request, given 512",
       p::create({1, {}}, p::question::create(name("ab.example.com"), rm::k(rm::Soa)), p::Update{u}, {.edns = edns(1232)}),
       proto::Udp, 512, 512, 16, 0, 512, 1},
      {"tcp reply", p::create({1, {}}, q("ab.example.com", rm::K{rm::k(rm::Txt)}),
                              p::Answer{{map({{"ab.example.com", txts(245)}}), {}}}, {.edns = edns(4096)}),
       proto::Tcp, std::nullopt, 65535, 268, 0, 4096, 1},
      {"BADCOOKIE error reply without EDNS data",
       p::create({1, {}}, qq, p::Rcode_error{dns::rcode::t::BadCookie, t::Query,
                                             p::answer::t{map({{"ab.example.com", many_a(30)}}), {}}}),
       proto::Udp, std::nullopt, 400, 16, 1, 512, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto e = p::encode(r.pr, r.m, r.max);
    const auto& b = e.bytes;
    EXPECT_EQ(e.max, r.limit);
    EXPECT_TRUE(tc(b));
    EXPECT_LE(static_cast<int>(b.size()), r.limit);
    EXPECT_GT(static_cast<int>(b.size()) + r.record, r.limit);  // no further record would have fitted
    ASSERT_GE(b.size(), 23u);
    std::string opt = "00 0029"_hex;
    opt += static_cast<char>(r.payload >> 8);
    opt += static_cast<char>(r.payload & 0xff);
    opt += static_cast<char>(r.extended_rcode);
    opt += "00 0000 0000"_hex;
    EXPECT_EQ(to_hex(b.substr(b.size() - 11)), to_hex(opt));
    EXPECT_EQ(u16(b, 10), r.arcount);
    if (p::is_request(r.m.data)) continue;
    auto d = p::decode(b);
    ASSERT_TRUE(d) << base::pretty::to_string(p::pp_err, d.error());
    ASSERT_TRUE(d->edns);
    EXPECT_EQ(d->edns->payload_size, r.payload);
    EXPECT_EQ(d->edns->extended_rcode, r.extended_rcode);
    EXPECT_EQ(p::rcode_data(d->data), p::rcode_data(r.m.data));
  }
}

TEST(Encode, TcpGrowsThroughTheRetrySizesAndCutsAt65535) {
  // One TXT record of 255 bytes takes 268 bytes with its owner pointer.
  const auto answer = [](int n) {
    rm::Txt_set s;
    // The zero-padded number makes the strings distinct, so the set keeps all n. Four digits and
    // 251 filler characters make 255, the longest single DNS character string; with its length
    // byte and 12 bytes of record header it takes 268.
    for (int i = 0; i < n; ++i) s.insert(fmt::format("{:04}", i) + std::string(251, 'x'));
    return p::create({1, {}}, q("ab.example.com", rm::K{rm::k(rm::Txt)}),
                     p::Answer{{map({{"ab.example.com", rm::make_b(rm::Txt, {60, std::move(s)})}}), {}}});
  };
  // Just past 4000, 8000, 16000, 32000 and 64000 bytes.
  for (int n : {15, 30, 60, 120, 239}) {
    SCOPED_TRACE(n);
    auto e = p::encode(proto::Tcp, answer(n));
    EXPECT_EQ(e.bytes.size(), 32u + 268u * static_cast<unsigned>(n));
    EXPECT_FALSE(tc(e.bytes));
    EXPECT_EQ(u16(e.bytes, 6), n);
  }
  auto e = p::encode(proto::Tcp, answer(245));  // 65692 bytes in full
  // 244 records make 65424 bytes; one more would give 65692, past the 65535 that the two-byte TCP
  // length prefix can express.
  EXPECT_EQ(e.bytes.size(), 32u + 268 * 244);
  EXPECT_TRUE(tc(e.bytes));
  EXPECT_EQ(u16(e.bytes, 6), 244);
  EXPECT_EQ(e.max, 65535);
}

// The cast fixes which signature of p::pp is passed on. The text serves only to explain a failed
// comparison.
std::string pp_msg(const p::t& m) { return base::pretty::to_string(static_cast<void (*)(base::pretty::out&, const p::t&)>(p::pp), m); }

// Every kind of message comes back from the decoder as it was written.
TEST(EncodeRoundTrip, DecodeGivesBackEveryKind) {
  const auto soa_q = p::question::create(zone, rm::k(rm::Soa));
  // Five prerequisites and three updates of different kinds share one message, so the "update" row
  // fails if any of them decodes as another kind.
  p::update::t u;
  const auto host = name("host.example.com");
  p::update::add_to_list(u.prereqs, zone, p::update::Name_inuse{});
  p::update::add_to_list(u.prereqs, host, p::update::Not_name_inuse{});
  p::update::add_to_list(u.prereqs, zone, p::update::Exists{rm::k(rm::Mx)});
  p::update::add_to_list(u.prereqs, zone, p::update::Exists_data{ns_b("ns1.example.com")});
  p::update::add_to_list(u.prereqs, host, p::update::Not_exists{rm::k(rm::Txt)});
  p::update::add_to_list(u.updates, host, p::update::Remove_all{});
  p::update::add_to_list(u.updates, host, p::update::Remove_single{a_b(0, {"192.0.2.5"})});
  p::update::add_to_list(u.updates, host, p::update::Add{txt_b(60, "text")});
  // Both names lie on the path from the question. chain() would not do here: the encoder drops its
  // off-chain name, and the decoded message could not equal the original.
  const p::answer::t reachable{map({{"www.example.com", cname_b("web.example.com")},
                                    {"web.example.com", a_b(60, {"192.0.2.9", "192.0.2.10"})}}),
                               map({{"example.com", ns_b("ns1.example.com")}})};
  const auto glue = map({{"ns1.example.com", a_b(3600, {"192.0.2.1"})}});
  dns::edns::t bad_key_edns = edns(1232);
  // The encoder derives the extended rcode from the error itself, as the BadVersOrSig test shows
  // with plain EDNS data. It is set here so that the original equals the decoded message, which
  // has the value from the wire.
  bad_key_edns.extended_rcode = 1;  // BadKey (17) is FormErr with extended rcode 1
  const p::header::t h{0x5151, flags({p::flag::Recursion_desired})};
  // Payload sizes in these rows must be the ones the encoder would advertise, or the comparison
  // fails: 4096 for a UDP request, 512 for a UDP reply, and any value over TCP, where it is kept.
  struct row {
    const char* what;
    p::t m;
    proto pr = proto::Tcp;
  } rows[] = {
      {"query", p::create(h, q("www.example.com", qa()), p::Query{}, {.additional = glue, .edns = edns(1232)})},
      {"query any, udp", p::create(h, q("www.example.com", rm::Any{}), p::Query{}, {.edns = edns(4096)}), proto::Udp},
      {"axfr request", p::create(h, q("example.com", rm::Axfr{}), p::Axfr_request{})},
      {"notify", p::create(h, soa_q, p::Notify{})},
      {"notify with soa", p::create(h, soa_q, p::Notify{soa(7)})},
      {"ixfr request", p::create(h, q("example.com", rm::Ixfr{}), p::Ixfr_request{soa(2)})},
      {"tool update", tool_update()},
      {"update", p::create(h, soa_q, p::Update{u}, {.edns = edns(1232)})},
      {"answer", p::create(h, q("www.example.com", qa()), p::Answer{reachable}, {.additional = glue})},
      {"answer, udp", p::create(h, q("www.example.com", qa()), p::Answer{reachable}, {.edns = edns(512)}), proto::Udp},
      {"notify ack", p::create(h, soa_q, p::Notify_ack{})},
      {"update ack", p::create(h, soa_q, p::Update_ack{})},
      {"axfr", axfr_reply()},
      {"axfr first", p::create(h, q("example.com", rm::Axfr{}), p::Axfr_partial_reply{p::axfr::First{soa(3)}, glue})},
      {"axfr mid", p::create(h, q("example.com", rm::Axfr{}), p::Axfr_partial_reply{p::axfr::Mid{}, glue})},
      {"axfr last", p::create(h, q("example.com", rm::Axfr{}), p::Axfr_partial_reply{p::axfr::Last{soa(3)}, glue})},
      {"ixfr empty", p::create(h, q("example.com", rm::Ixfr{}), p::Ixfr_reply{{soa(3), p::ixfr::Empty{}}})},
      {"ixfr full", p::create(h, q("example.com", rm::Ixfr{}), p::Ixfr_reply{{soa(3), p::ixfr::Full{glue}}})},
      {"ixfr difference", ixfr_reply()},
      {"refused", p::create(h, soa_q, p::Rcode_error{dns::rcode::t::Refused, t::Update, std::nullopt})},
      {"nxdomain with sections",
       p::create(h, q("www.example.com", qa()), p::Rcode_error{dns::rcode::t::NXDomain, t::Query, reachable})},
      {"badkey", p::create(h, soa_q, p::Rcode_error{dns::rcode::t::BadKey, t::Update, std::nullopt},
                           {.edns = bad_key_edns})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto e = p::encode(r.pr, r.m);
    // Checked before decoding, because a cut message would lose records and show up as a confusing
    // mismatch.
    ASSERT_FALSE(tc(e.bytes));
    auto d = p::decode(e.bytes);
    ASSERT_TRUE(d) << base::pretty::to_string(p::pp_err, d.error());
    EXPECT_TRUE(p::equal(*d, r.m)) << pp_msg(*d) << "\n" << pp_msg(r.m);
  }
}

// dnspython: NOTIFY for example. whose SOA (read with TTL 3600) has minimum
// 2315342208, the high bit set; the SOA's TTL field at 31.
const std::string notify_high_minimum =
    "2a2a24000001000100000000076578616d706c650000060001c00c0006000100000e100021026e73c00c0561646d696ec00c00000007"
    "00001c2000000384001275008a015180"_hex;

// An SOA's TTL is its minimum, which a TTL cannot carry with the high bit
// set: the SOA is written with TTL 2147483647, and decodes with its minimum.
TEST(EncodeRoundTrip, SoaMinimumWithTheHighBitSet) {
  auto d = p::decode(notify_high_minimum);
  ASSERT_TRUE(d) << base::pretty::to_string(p::pp_err, d.error());
  const auto* n = std::get_if<p::Notify>(&d->data);
  ASSERT_TRUE(n && n->soa);
  EXPECT_EQ(static_cast<std::uint32_t>(n->soa->minimum), 2315342208u);
  const auto e = p::encode(proto::Tcp, *d);
  ASSERT_EQ(e.bytes.size(), notify_high_minimum.size());
  EXPECT_EQ(base::bytes::get_u32(e.bytes, 31), 2147483647u);
  auto again = p::decode(e.bytes);
  ASSERT_TRUE(again) << base::pretty::to_string(p::pp_err, again.error());
  EXPECT_TRUE(p::equal(*again, *d)) << pp_msg(*again) << "\n" << pp_msg(*d);
}

// dnspython, question host.example ANY: answer host.example MX (TTL 3600), A
// (300), RRSIG A (300), RRSIG MX (3600); authority example NS and its RRSIG
// (86400); additional mx.example A (60), AAAA (120), RRSIG A (60), RRSIG
// AAAA (120).  The RRSIGs of one owner decode into one set of one TTL.
const std::string signed_answer =
    "51518400000100040002000404686f7374076578616d706c650000ff0001c00c000f000100000e100007000a026d78c011c0"
    "0c000100010000012c0004c0000201c00c002e00010000012c002400010d020000012c65937d256569220010e1076578616d"
    "706c65007369676e6174757265c00c002e000100000e100024000f0d0200000e1065937d256569220010e1076578616d706c"
    "65007369676e6174757265c01100020001000151800005026e73c011c011002e000100015180002400020d01000151806593"
    "7d256569220010e1076578616d706c65007369676e6174757265c02c000100010000003c0004c0000202c02c001c00010000"
    "0078001020010db8000000000000000000000002c02c002e00010000003c002400010d020000003c65937d256569220010e1"
    "076578616d706c65007369676e6174757265c02c002e0001000000780024001c0d020000007865937d256569220010e10765"
    "78616d706c65007369676e6174757265"_hex;

// Each record of the messages as "section owner type TTL", an RRSIG's type
// followed by the type it covers.
std::vector<std::string> records_with_ttls(const std::vector<std::string>& msgs) {
  std::vector<std::string> out;
  for (const auto& b : msgs) {
    const auto w = test_support::walk::walk(b);
    if (w.error) out.push_back("walk failed: " + base::pretty::to_string(dns::pp_err, *w.error));
    for (const auto& r : w.records) {
      const auto* x = std::get_if<rm::b>(&r.data);
      if (!x) continue;
      std::string type = std::to_string(r.type);
      if (const auto* sigs = std::get_if<rm::binding<rm::kind::Rrsig>>(x))
        type += "/" + std::to_string(sigs->value.rrs.begin()->type_covered);
      out.push_back(fmt::format("{} {} {} {}", r.section, r.owner, type, rm::ttl(*x)));
    }
  }
  return out;
}

// The map keeps one TTL for all RRSIGs of an owner; each is written with
// the TTL of the set it covers, or its original TTL when that is smaller, in
// every section and zone transfers.
TEST(EncodeRoundTrip, RrsigsComeBackWithTheTtlOfTheSetTheyCoverAtMostTheirOriginalTtl) {
  auto d = p::decode(signed_answer);
  ASSERT_TRUE(d) << base::pretty::to_string(p::pp_err, d.error());
  const auto want = std::vector<std::string>{
      "0 host.example 15 3600",     "0 host.example 1 300",       "0 host.example 46/1 300",
      "0 host.example 46/15 3600",  "1 example 2 86400",          "1 example 46/2 86400",
      "2 mx.example 1 60",          "2 mx.example 28 120",        "2 mx.example 46/1 60",
      "2 mx.example 46/28 120"};
  ASSERT_EQ(records_with_ttls({signed_answer}), want);
  EXPECT_EQ(records_with_ttls({p::encode(proto::Tcp, *d).bytes}), want);

  // A zone transfer in one message, its first message alone and split over
  // many: signatures of 150 bytes, so that an owner's RRSIGs do not fit one
  // 400-byte message.  The zone's SOA stands apart from the apex's map; the
  // RRSIG over it still takes its TTL (the minimum, 300).  The RRSIGs over
  // NS and MX have original TTLs below their sets' TTLs.
  auto sig = [](int covered, std::int32_t original) {
    return dns::rrsig::t{covered, dns::dnskey::ECDSAP256SHA256{}, 3, original, dns::of_int64(1704164645).value(),
                         dns::of_int64(1701388800).value(), 4321, zone, std::string(150, 's')};
  };
  nm::t data = map({{"example.com", ns_b("ns1.example.com")},
                    {"example.com", rm::make_b(rm::Rrsig, {60, {sig(6, 3600), sig(2, 1800)}})},
                    {"host.example.com", a_b(300, {"192.0.2.1"})},
                    {"host.example.com", rm::make_b(rm::Mx, {3600, {dns::mx::t{10, name("mx.example.com")}}})},
                    {"host.example.com", txt_b(120, "text")},
                    {"host.example.com", rm::make_b(rm::Rrsig, {60, {sig(1, 300), sig(15, 600), sig(16, 86400)}})}});
  // The same records as an answer: host.example.com's in the answer
  // section, example.com's in the authority section.
  nm::t answer_part, authority_part;
  for (const auto& [owner, rrs] : data)
    (owner.name() == zone ? authority_part : answer_part).emplace(owner, rrs);
  const auto answer = p::create({0x4242, flags({p::flag::Authoritative})}, q("host.example.com", qa()),
                                p::Answer{{answer_part, authority_part}});
  const p::axfr::t zone_data{soa(5), data};
  const auto m = p::create({0x4242, flags({p::flag::Authoritative})}, q("example.com", rm::Axfr{}),
                           p::Axfr_reply{zone_data});
  auto split = p::encode_axfr_reply(proto::Udp, m, zone_data, 0);
  ASSERT_TRUE(split) << split.error().text;
  EXPECT_GT(split->messages.size(), 2u);
  const auto first = p::create({0x4242, flags({p::flag::Authoritative})}, q("example.com", rm::Axfr{}),
                               p::Axfr_partial_reply{p::axfr::First{soa(5)}, data});
  struct row {
    const char* what;
    std::vector<std::string> msgs;
    const char* soa_sig;  // the answer holds no SOA: the RRSIG set's TTL
  } rows[] = {
      {"one message", {p::encode(proto::Tcp, m).bytes}, "example.com 46/6 300"},
      {"split", split->messages, "example.com 46/6 300"},
      {"first message", {p::encode(proto::Tcp, first).bytes}, "example.com 46/6 300"},
      {"answer", {p::encode(proto::Tcp, answer).bytes}, "example.com 46/6 60"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> sigs;
    for (const auto& x : records_with_ttls(r.msgs))
      if (x.find(" 46/") != std::string::npos) sigs.push_back(x.substr(x.find(' ') + 1));
    std::sort(sigs.begin(), sigs.end());
    EXPECT_EQ(sigs, (std::vector<std::string>{"example.com 46/2 1800", r.soa_sig, "host.example.com 46/1 300",
                                              "host.example.com 46/15 600", "host.example.com 46/16 120"}))
        << r.what;
  }
}

// A truncated answer decodes to the records kept, with TC; a truncated
// zone transfer or request is refused.
TEST(EncodeRoundTrip, TruncatedEncodings) {
  const auto h = p::header::t{3, {}};
  const auto with_tc = p::header::t{3, flags({p::flag::Truncation})};
  const auto qq = q("ab.example.com", qa());
  struct row {
    const char* what;
    p::t m;
    p::t kept;
  } rows[] = {
      {"answer cut", p::create(h, qq, p::Answer{{map({{"ab.example.com", many_a(24)}}), {}}}),
       p::create(with_tc, qq, p::Answer{{map({{"ab.example.com", many_a(23)}}), {}}})},
      {"authority cut, additional left out, OPT kept",
       p::create(h, qq, p::Answer{{map({{"ab.example.com", many_a(20)}}), map({{"example.com", many_a(5)}})}},
                 {.additional = map({{"ns1.example.com", a_b(60, {"192.0.2.1"})}}), .edns = edns(512)}),
       p::create(with_tc, qq, p::Answer{{map({{"ab.example.com", many_a(20)}}), map({{"example.com", many_a(2)}})}},
                 {.edns = edns(512)})},
      {"additional record left out for the OPT record",
       p::create(h, qq, p::Answer{{map({{"ab.example.com", many_a(22)}}), {}}},
                 {.additional = map({{"ab.example.com", txt_b(60, "")}}), .edns = edns(512)}),
       p::create(with_tc, qq, p::Answer{{map({{"ab.example.com", many_a(22)}}), {}}}, {.edns = edns(512)})},
      {"extended error answer cut, its OPT record kept",
       p::create(h, qq, p::Rcode_error{dns::rcode::t::BadCookie, t::Query,
                                       p::answer::t{map({{"ab.example.com", many_a(30)}}), {}}}),
       p::create(with_tc, qq,
                 p::Rcode_error{dns::rcode::t::BadCookie, t::Query,
                                p::answer::t{map({{"ab.example.com", many_a(22)}}), {}}},
                 {.edns = dns::edns::create({.extended_rcode = 1})})},
      {"error answer cut",
       p::create(h, qq, p::Rcode_error{dns::rcode::t::NXDomain, t::Query,
                                       p::answer::t{map({{"ab.example.com", many_a(30)}}), {}}}),
       p::create(with_tc, qq, p::Rcode_error{dns::rcode::t::NXDomain, t::Query,
                                             p::answer::t{map({{"ab.example.com", many_a(23)}}), {}}})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto e = p::encode(proto::Udp, r.m);
    ASSERT_TRUE(tc(e.bytes));
    auto d = p::decode(e.bytes);
    ASSERT_TRUE(d) << base::pretty::to_string(p::pp_err, d.error());
    EXPECT_TRUE(p::equal(*d, r.kept)) << pp_msg(*d) << "\n" << pp_msg(r.kept);
  }

  nm::t big;
  for (int i = 0; i < 40; ++i) nm::add_to(big, name(fmt::format("h{}.example.com", i)), many_a(1));
  const auto axfr = p::create(h, q("example.com", rm::Axfr{}), p::Axfr_reply{{soa(3), big}});
  auto d = p::decode(p::encode(proto::Udp, axfr).bytes);
  ASSERT_FALSE(d);
  EXPECT_EQ(base::pretty::to_string(p::pp_err, d.error()), "partial");
  p::update::t u;
  p::update::add_to_list(u.updates, name("ab.example.com"), p::update::Add{many_a(100)});
  const auto upd = p::create(h, p::question::create(name("ab.example.com"), rm::k(rm::Soa)), p::Update{u});
  d = p::decode(p::encode(proto::Udp, upd).bytes);
  ASSERT_FALSE(d);
  EXPECT_EQ(base::pretty::to_string(p::pp_err, d.error()), "truncated request");
}

// What dnspython_read.py prints for the messages, one line each.
std::vector<std::string> dnspython_read(const std::vector<std::string>& messages) {
  std::string cmd = "/usr/bin/python3 " KIVRANE_DNSPYTHON_READ;
  for (const auto& m : messages) {
    cmd += ' ';
    for (char c : to_hex(m))
      if (c != ' ') cmd += c;
  }
  cmd += " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) throw std::runtime_error("cannot run " KIVRANE_DNSPYTHON_READ);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p.get())) out.append(buf.data(), n);
  if (pclose(p.release()) != 0) throw std::runtime_error(KIVRANE_DNSPYTHON_READ " failed: " + out);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A peer reads what the encoder writes: the cut message with its OPT record
// and TC, and every error reply of 16 or more with its whole code.
TEST(EncodeAgainstDnspython, ReadsCutEdnsMessagesAndExtendedErrorReplies) {
  const auto qq = q("ab.example.com", qa());
  struct row {
    std::string what;
    std::string bytes;
    std::string read;
  };
  std::vector<row> rows = {
      {"answer cut for UDP",
       p::encode(proto::Udp, p::create({1, {}}, qq, p::Answer{{map({{"ab.example.com", many_a(30)}}), {}}},
                                       {.edns = edns(4096)}))
           .bytes,
       "rcode 0 tc 1 edns 0 payload 512 answers 22"},
      {"BADCOOKIE error reply cut for UDP, without EDNS data",
       p::encode(proto::Udp,
                 p::create({1, {}}, qq,
                           p::Rcode_error{dns::rcode::t::BadCookie, t::Query,
                                          p::answer::t{map({{"ab.example.com", many_a(30)}}), {}}}))
           .bytes,
       "rcode 23 tc 1 edns 0 payload 512 answers 22"},
      {"BADVERS with its own EDNS data over TCP",
       p::encode(proto::Tcp, error_reply(dns::rcode::t::BadVersOrSig, edns(1232))).bytes,
       "rcode 16 tc 0 edns 0 payload 1232 answers 0"},
  };
  for (auto rc : extended_rcodes()) {
    const int n = dns::rcode::to_int(rc);
    rows.push_back({fmt::format("rcode {} without EDNS data", n), p::encode(proto::Udp, error_reply(rc)).bytes,
                    fmt::format("rcode {} tc 0 edns 0 payload 512 answers 0", n)});
  }
  std::vector<std::string> messages;
  for (const auto& r : rows) messages.push_back(r.bytes);
  const auto read = dnspython_read(messages);
  ASSERT_EQ(read.size(), rows.size()) << fmt::format("{}", fmt::join(read, "\n"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(read[i], rows[i].read);
  }
}

TEST(EncodeAxfrReply, SplitsWithTheTsigReserve) {
  nm::t data;
  // Owner names of varying length give records of 22 to 25 bytes, about 149,000 in all. At 65435
  // bytes per message that takes at least three, so a middle part occurs as well as a first and a
  // last.
  for (int i = 0; i < 6000; ++i) nm::add_to(data, name(fmt::format("host{}.example.com", i)), many_a(1));
  const p::axfr::t zone_data{soa(5), data};
  const auto m = p::create({0x4242, flags({p::flag::Authoritative})}, q("example.com", rm::Axfr{}),
                           p::Axfr_reply{zone_data});
  // The reserve of 100 bytes is held back from each message, giving 65535 - 100 = 65435, while the
  // returned max stays at the transport's full 65535.
  auto r = p::encode_axfr_reply(proto::Tcp, m, zone_data, 100);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->max, 65535);
  ASSERT_GT(r->messages.size(), 1u);
  nm::t got;
  for (std::size_t i = 0; i < r->messages.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& b = r->messages[i];
    EXPECT_LE(b.size(), 65435u);
    // Header with QR and AA, the question, QDCOUNT 1, no other sections.
    EXPECT_EQ(to_hex(b.substr(0, 6)), "42 42 84 00 00 01");
    EXPECT_EQ(u16(b, 8), 0);
    EXPECT_EQ(u16(b, 10), 0);
    auto d = p::decode(b);
    ASSERT_TRUE(d) << base::pretty::to_string(p::pp_err, d.error());
    EXPECT_EQ(d->question, m.question);
    const auto* part = std::get_if<p::Axfr_partial_reply>(&d->data);
    ASSERT_TRUE(part);
    // The position variant holds First, Mid and Last at indexes 0, 1 and 2. Testing i == 0 first
    // is sound because more than one message was asserted above.
    EXPECT_EQ(part->pos.index(), i == 0 ? 0u : i + 1 == r->messages.size() ? 2u : 1u);
    // Records are gathered from all parts and compared once after the loop, since where the splits
    // fall is left to the encoder.
    for (const auto& [n, rrs] : part->data)
      for (const auto& x : rrs.bindings()) nm::add_to(got, n.name(), rm::b(x));
  }
  EXPECT_TRUE(nm::equal(got, data));

  // The reserve must leave room: a UDP reply is at most 400 bytes.
  struct bad {
    int reserve;
    std::optional<int> max;
    std::string text;
  } bads[] = {
      {400, std::nullopt, "TSIG reserve 400 not within 0 to 399 bytes"},
      {-1, std::nullopt, "TSIG reserve -1 not within 0 to 399 bytes"},
      {390, std::nullopt, "unable to split resource record"},
      {0, 20, "question does not fit 20 bytes"},
  };
  for (const auto& b : bads) {
    auto e = p::encode_axfr_reply(proto::Udp, m, zone_data, b.reserve, b.max);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text, b.text);
  }
}

// big.example.com: its SOA and one TXT set of a 10-byte and a 100-byte
// string, over UDP with a TSIG reserve of 220 (180 bytes a message).  The
// set fits a message alone but not beside the closing SOA, and neither
// does the 100-byte record; the 10-byte one does, whichever record comes
// first in the set: [SOA] [100-byte] [10-byte, SOA].
TEST(EncodeAxfrReply, ASmallRecordGoesWithTheClosingSoa) {
  const auto big = name("big.example.com");
  struct row {
    std::string small, large;
  } rows[] = {{std::string(10, 'a'), std::string(100, 'b')}, {std::string(10, 'z'), std::string(100, 'b')}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.small.front());
    const auto set = rm::make_b(rm::Txt, {300, {r.small, r.large}});
    const p::axfr::t zone_data{soa(5), nm::singleton(big, set)};
    const auto m = p::create({0x0707, flags({p::flag::Authoritative})}, q("big.example.com", rm::Axfr{}),
                             p::Axfr_reply{zone_data});
    auto e = p::encode_axfr_reply(proto::Udp, m, zone_data, 220);
    ASSERT_TRUE(e) << e.error().text;
    ASSERT_EQ(e->messages.size(), 3u);
    const nm::t want[] = {{}, nm::singleton(big, txt_b(300, r.large)), nm::singleton(big, txt_b(300, r.small))};
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_LE(e->messages[i].size(), 180u);
      auto d = p::decode(e->messages[i]);
      ASSERT_TRUE(d) << base::pretty::to_string(p::pp_err, d.error());
      const auto* part = std::get_if<p::Axfr_partial_reply>(&d->data);
      ASSERT_TRUE(part);
      EXPECT_EQ(part->pos.index(), i);
      EXPECT_TRUE(nm::equal(part->data, want[i]));
    }
  }
  // With 150 bytes a message each record still fits one alone, but neither
  // fits one beside the closing SOA: no transfer can be made.
  const p::axfr::t zone_data{soa(5), nm::singleton(big, rm::make_b(rm::Txt, {300, {std::string(60, 'a'), std::string(100, 'b')}}))};
  const auto m = p::create({0x0707, {}}, q("big.example.com", rm::Axfr{}), p::Axfr_reply{zone_data});
  auto e = p::encode_axfr_reply(proto::Udp, m, zone_data, 250);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text, "unable to split resource record");
}

TEST(RawError, MinimalReplyFromTheRequestHeader) {
  // Byte 0x29 is opcode 5 shifted left by three, plus RD. The reply byte 0xA8 keeps the opcode,
  // adds QR and drops RD.
  const std::string update_query = "BEEF 2901 0001 0000 0000 0000"_hex;  // opcode Update, RD
  // An empty out means no reply may be made. That holds for 11 bytes, less than a header, and for
  // input with QR already set (0xA9), since answering replies with errors could make two servers
  // bounce messages endlessly. BadVersOrSig needs an OPT record for its upper bits, so that reply
  // is 12 + 11 = 23 bytes with ARCOUNT 1.
  struct row {
    std::string in;
    dns::rcode::t rc;
    std::optional<std::string> out;
  } rows[] = {
      {update_query, dns::rcode::t::FormErr, "BE EF A8 01 00 00 00 00 00 00 00 00"_hex},
      {update_query, dns::rcode::t::BadVersOrSig, "BE EF A8 00 00 00 00 00 00 00 00 01 00 00 29 02 00 01 00 00 00 00 00"_hex},
      // AA, TC and RD cleared, the opcode kept, whatever follows ignored.
      {"0001 0f70 0001 0000 0000 0000 03 77 77 77 00"_hex, dns::rcode::t::ServFail, "0001 8802 0000 0000 0000 0000"_hex},
      {update_query.substr(0, 11), dns::rcode::t::FormErr, std::nullopt},
      {"BEEF A901 0000 0000 0000 0000"_hex, dns::rcode::t::FormErr, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(to_hex(r.in));
    auto got = p::raw_error(r.in, r.rc);
    // Presence is compared first and ends the test on a mismatch, so both values exist when they
    // are dereferenced below.
    ASSERT_EQ(got.has_value(), r.out.has_value());
    if (got) {
      EXPECT_EQ(to_hex(*got), to_hex(*r.out));
    }
  }
}

}  // namespace
