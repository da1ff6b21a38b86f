/*
 * Tests incremental zone transfer answers in both directions: records to a value that is empty, a
 * full zone or a difference, and back to bytes. Small builders make records, which are written
 * behind a hand-made header and question to form a message. The local decode helper first reads
 * the question, so that the name offsets it records can resolve compression pointers in the
 * answers. Refusal tests reuse the same builders to compute the expected error offsets. The
 * encoder is held to a fixed byte string and then to round trips through the decoder.
 */
#include "dns/packet/ixfr.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dns/rr_map.hpp"
#include "support/hex.hpp"

namespace {

namespace ix = dns::packet::ixfr;
namespace rm = dns::rr_map;
namespace nm = dns::name_rr_map;
namespace dn = base::domain_name;
using test_support::to_hex;

// value() throws on a bad literal, so a typo in a test name fails loudly instead of giving an odd
// value.
dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }

const dn::t zone = name("zone.test");
const dn::t www = name("www.zone.test");

// Only the serial varies, so two of these records with the same serial are equal. The serial is
// signed: -1 stands for 4294967295 on the wire. The last field, 3600, also shows up as the
// record's TTL in the expected bytes further down.
dns::soa::t soa(std::int32_t serial) {
  return {name("ns1.zone.test"), name("hostmaster.zone.test"), serial, 86400, 7200, 3600000, 3600};
}
using rrs_t = std::vector<std::pair<dn::t, rm::b>>;
// The owner defaults to the zone apex; tests pass another owner to provoke a name mismatch or to
// vary the letter case.
std::pair<dn::t, rm::b> S(std::int32_t serial, const dn::t& owner = zone) { return {owner, rm::make_b(rm::Soa, soa(serial))}; }
std::pair<dn::t, rm::b> A(std::string_view owner, std::string_view ip) {
  return {name(owner), rm::make_b(rm::A, {300, {ip4(ip)}})};
}
std::pair<dn::t, rm::b> MX() { return {zone, rm::make_b(rm::Mx, {300, {dns::mx::t{10, name("mail.zone.test")}}})}; }
std::pair<dn::t, rm::b> AAAA() {
  return {www, rm::make_b(rm::Aaaa, {300, {base::ip::v6::of_string("2001:db8::1").value()}})};
}

// Builds the expected map. The input is const, so each binding is copied before it is handed to
// add_to.
nm::t map_of(const rrs_t& rrs) {
  nm::t m;
  for (const auto& [owner, b] : rrs) nm::add_to(m, owner, rm::b(b));
  return m;
}

// Writes the 12-byte header and one question, leaving the writer ready for answers. The flags word
// is 0x8000 for a response, plus 0x0200 when truncated. The six zero bytes are the answer,
// authority and additional counts; the first of them is filled in later. Type 251 is IXFR and
// class 1 is IN.
std::unique_ptr<dns::wire::writer> new_message(bool tc = false) {
  auto w = std::make_unique<dns::wire::writer>();
  w->u16(0);
  w->u16(tc ? 0x8200 : 0x8000);
  w->u16(1);
  w->zeros(6);
  w->name_rules(true, false);
  w->name(zone);
  w->u16(251);
  w->u16(1);
  return w;
}

// encode returns how many records it wrote, and the sum goes into the answer count at offset 6.
// Passing ancount overrides that sum, which lets a test claim more records than the message holds.
std::string message(const rrs_t& rrs, bool tc = false, std::optional<int> ancount = std::nullopt) {
  auto w = new_message(tc);
  int n = 0;
  for (const auto& [owner, b] : rrs) n += rm::encode(owner, b, *w);
  w->patch_u16(6, static_cast<std::uint16_t>(ancount.value_or(n)));
  return w->take();
}

// The offset after the first n records of the message.
int after(const rrs_t& rrs, std::size_t n) { return static_cast<int>(message(rrs_t(rrs.begin(), rrs.begin() + static_cast<long>(n))).size()); }

// Does the work that comes before the answer section. The question name starts at 12, right after
// the header, and the four bytes after it are type and class, so the answers begin at q->second +
// 4. The map m must be the one filled by the name decode, or pointers back to the zone name would
// not resolve. The truncation flag is 0x02 in byte 2, and the count is the big-endian pair at
// bytes 6 and 7.
dns::result<ix::decoded> decode(const std::string& msg) {
  dns::name::offset_map m;
  auto q = dns::name::decode(m, msg, 12);
  EXPECT_TRUE(q.has_value());
  const bool tc = (static_cast<unsigned char>(msg[2]) & 0x02) != 0;
  const int ancount = (static_cast<unsigned char>(msg[6]) << 8) | static_cast<unsigned char>(msg[7]);
  return ix::decode(tc, msg, m, q->second + 4, ancount);
}

TEST(Ixfr, Decodes) {
  struct row {
    const char* what;
    rrs_t rrs;
    ix::t want;
  };
  // The shape of the records picks the result. One SOA alone is Empty. Two equal SOAs are an empty
  // Full, and a non-SOA in second place starts a full zone. An older SOA in second place starts a
  // difference, where each sequence is old SOA, deletions, new SOA, additions. Several sequences
  // collapse into one: 3 to 4 deletes a1, 4 to 5 deletes a2 and adds a3, so the value holds old
  // serial 3, both deletions and the one addition.
  const std::vector<row> rows = {
      {"up to date", {S(5)}, {soa(5), ix::Empty{}}},
      {"empty zone", {S(5), S(5)}, {soa(5), ix::Full{}}},
      {"whole zone", {S(5), A("www.zone.test", "192.0.2.1"), MX(), S(5)},
       {soa(5), ix::Full{map_of({A("www.zone.test", "192.0.2.1"), MX()})}}},
      // An SOA inside a whole zone is an ordinary record of it.
      {"whole zone with an inner SOA", {S(5), MX(), S(2), S(5)}, {soa(5), ix::Full{map_of({MX(), S(2)})}}},
      {"one sequence", {S(5), S(3), A("www.zone.test", "192.0.2.1"), S(5), AAAA(), S(5)},
       {soa(5), ix::Difference{soa(3), map_of({A("www.zone.test", "192.0.2.1")}), map_of({AAAA()})}}},
      {"deletions only", {S(5), S(3), A("www.zone.test", "192.0.2.1"), S(5), S(5)},
       {soa(5), ix::Difference{soa(3), map_of({A("www.zone.test", "192.0.2.1")}), {}}}},
      {"deletions, the budget ends before the new SOA", {S(5), S(3), A("www.zone.test", "192.0.2.1"), S(5)},
       {soa(5), ix::Difference{soa(3), map_of({A("www.zone.test", "192.0.2.1")}), {}}}},
      {"no changes at all", {S(5), S(3), S(5)}, {soa(5), ix::Difference{soa(3), {}, {}}}},
      {"two sequences 3 to 4 to 5",
       {S(5), S(3), A("a1.zone.test", "192.0.2.1"), S(4), S(4), A("a2.zone.test", "192.0.2.2"), S(5),
        A("a3.zone.test", "192.0.2.3"), S(5)},
       {soa(5), ix::Difference{soa(3), map_of({A("a1.zone.test", "192.0.2.1"), A("a2.zone.test", "192.0.2.2")}),
                               map_of({A("a3.zone.test", "192.0.2.3")})}}},
      {"two sequences with additions in both",
       {S(5), S(3), S(4), A("a1.zone.test", "192.0.2.1"), S(4), A("a2.zone.test", "192.0.2.2"), S(5),
        A("a3.zone.test", "192.0.2.3"), S(5)},
       {soa(5), ix::Difference{soa(3), map_of({A("a2.zone.test", "192.0.2.2")}),
                               map_of({A("a1.zone.test", "192.0.2.1"), A("a3.zone.test", "192.0.2.3")})}}},
      // Serial arithmetic: 1 follows 4294967295, and the new SOA 0 follows it too.
      {"serial wraps", {S(1), S(-1), A("www.zone.test", "192.0.2.1"), S(0), AAAA(), S(0), S(1), S(1)},
       {soa(1), ix::Difference{soa(-1), map_of({A("www.zone.test", "192.0.2.1")}), map_of({AAAA()})}}},
      {"owners in other letter case", {S(5), S(3, name("Zone.TEST")), S(5, name("ZONE.test")), S(5, name("zone.Test"))},
       {soa(5), ix::Difference{soa(3), {}, {}}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto msg = message(r.rrs);
    auto d = decode(msg);
    ASSERT_TRUE(d.has_value()) << base::pretty::to_string(dns::pp_err, d.error());
    // The end offset must reach the last byte, so a decoder that stops early fails even when its
    // value is right.
    EXPECT_EQ(d->end, static_cast<int>(msg.size()));
    EXPECT_TRUE(ix::equal(d->value, r.want)) << fmt::format("{}\n{}", d->value, r.want);
  }
}

TEST(Ixfr, DecodeRefusals) {
  // These two records would otherwise decode as an empty zone; the truncation flag alone turns
  // them into Partial.
  EXPECT_EQ(decode(message({S(5), S(5)}, true)).error(), dns::decode_err(dns::Partial{}));
  // With no answers there is no record to point at, so the error carries 6, the offset of the
  // count field.
  EXPECT_EQ(decode(message({})).error(), dns::decode_err(dns::Malformed{6, "IXFR needs at least one RRs in answer 0"}));

  constexpr auto same_name = "IXFR SOA RRs do not use the same name";
  constexpr auto not_equal = "IXFR SOA RRs are not equal";
  const auto other = name("other.test");
  struct row {
    const char* what;
    rrs_t rrs;
    std::size_t after;  // the error's offset is after this many records
    const char* text;
  };
  // The offset tells which record was refused, counted from its end. In the row with serials 5, 3,
  // 4, 5, 6, 5 the fifth record, after a1, opens a second sequence; its serial 5 is not older than
  // the current 5, so decoding stops there and never judges the 6. Two equal SOAs at the start are
  // legal only when nothing follows them.
  const std::vector<row> rows = {
      {"first not an SOA", {A("www.zone.test", "192.0.2.1"), S(5)}, 1, "IXFR first RR not a SOA"},
      {"closing SOA of other serial", {S(5), S(6)}, 2, not_equal},
      {"closing SOA of other zone", {S(5), MX(), S(5, other)}, 3, same_name},
      {"last not an SOA", {S(5), MX(), A("www.zone.test", "192.0.2.1")}, 3, "IXFR last RR not a SOA"},
      {"old SOA not older", {S(5), S(5), MX(), S(5), S(5)}, 2, not_equal},
      {"old SOA newer", {S(5), S(7), MX(), S(5), S(5)}, 2, not_equal},
      // A difference of exactly 2^31 is not newer.
      {"old SOA half the serial space away", {S(5), S(static_cast<std::int32_t>(5u + 0x80000000u)), S(5), S(5)}, 2, not_equal},
      {"old SOA of other zone", {S(5), S(3, other), MX(), S(5), S(5)}, 2, same_name},
      {"new SOA not newer than old", {S(5), S(3), MX(), S(3), S(5)}, 4, not_equal},
      {"new SOA of other zone", {S(5), S(3), MX(), S(5, other), S(5)}, 4, same_name},
      {"second sequence's old SOA not older than current",
       {S(5), S(3), A("a1.zone.test", "192.0.2.1"), S(4), S(5), A("a2.zone.test", "192.0.2.2"), S(6), S(5)}, 5,
       not_equal},
      {"second sequence's old SOA of other zone", {S(5), S(3), S(4), S(4, other), S(5), S(5)}, 4, same_name},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Compression makes record lengths depend on what came before, so the offset is measured by
    // encoding the prefix. This works because a name can only point backwards: later records do
    // not change the length of earlier ones.
    EXPECT_EQ(decode(message(r.rrs)).error(), dns::decode_err(dns::Malformed{after(r.rrs, r.after), r.text}));
  }

  // Fewer records than ANCOUNT: the reader's Partial passes through.
  EXPECT_EQ(decode(message({S(5), S(3), MX()}, false, 6)).error(), dns::decode_err(dns::Partial{}));
  // Here the second record is no SOA, so the shortage is met while reading a full zone, whereas
  // the case above meets it inside a difference.
  EXPECT_EQ(decode(message({S(5), MX()}, false, 4)).error(), dns::decode_err(dns::Partial{}));
}

// The bytes of SOA(5), SOA(3), A, SOA(5), AAAA, SOA(5) as dnspython 2.3 writes them.
TEST(Ixfr, EncodesAsDnspythonDoesAndRoundTrips) {
  // The first SOA has 0x27 = 39 data bytes, since its host names are spelled out up to the zone
  // name. Later ones take 0x18 = 24: two 2-byte pointers and five 4-byte numbers. Pointer c0 27
  // leads to offset 39, where the first SOA's data starts: 12 header, 15 question and 12 record
  // bytes come before it.
  const auto want =
      "00 00 80 00 00 01 00 06 00 00 00 00 04 7a 6f 6e 65 04 74 65 73 74 00 00 fb 00 01 c0 0c 00 06 00 01 00 00 "
      "0e 10 00 27 03 6e 73 31 c0 0c 0a 68 6f 73 74 6d 61 73 74 65 72 c0 0c 00 00 00 05 00 01 51 80 00 00 1c 20 "
      "00 36 ee 80 00 00 0e 10 c0 0c 00 06 00 01 00 00 0e 10 00 18 c0 27 c0 2d 00 00 00 03 00 01 51 80 00 00 1c "
      "20 00 36 ee 80 00 00 0e 10 03 77 77 77 c0 0c 00 01 00 01 00 00 01 2c 00 04 c0 00 02 01 c0 0c 00 06 00 01 "
      "00 00 0e 10 00 18 c0 27 c0 2d 00 00 00 05 00 01 51 80 00 00 1c 20 00 36 ee 80 00 00 0e 10 c0 72 00 1c 00 "
      "01 00 00 01 2c 00 10 20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01 c0 0c 00 06 00 01 00 00 0e 10 00 18 "
      "c0 27 c0 2d 00 00 00 05 00 01 51 80 00 00 1c 20 00 36 ee 80 00 00 0e 10"_hex;
  const ix::t diff{soa(5), ix::Difference{soa(3), map_of({A("www.zone.test", "192.0.2.1")}), map_of({AAAA()})}};
  auto w = new_message();
  // The message starts with a zero answer count, so the 00 06 in the expected bytes has to come
  // from this call.
  ix::encode(*w, zone, diff);
  const auto msg = w->take();
  EXPECT_EQ(to_hex(msg), to_hex(want));

  // The number is the expected answer count. A full zone is its records between two SOAs, so two
  // records give 4. A difference always has four SOAs around its maps, so one deletion and one
  // addition give 6, and an empty deletion map with one addition gives 5.
  const std::vector<std::pair<ix::t, int>> rows = {
      {{soa(5), ix::Empty{}}, 1},
      {{soa(5), ix::Full{}}, 2},
      {{soa(5), ix::Full{map_of({MX(), A("www.zone.test", "192.0.2.1")})}}, 4},
      {diff, 6},
      {{soa(1), ix::Difference{soa(-1), {}, map_of({MX()})}}, 5},
  };
  for (const auto& [v, ancount] : rows) {
    SCOPED_TRACE(fmt::format("{}", v));
    auto e = new_message();
    ix::encode(*e, zone, v);
    const auto bytes = e->take();
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(bytes[7], ancount);
    auto d = decode(bytes);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(ix::equal(d->value, v));
  }
}

// Equality looks at the SOA, the kind and the contents, so Empty differs from a Full without
// records, and the same record counts differently as a deletion and as an addition.
TEST(Ixfr, EqualAndPrint) {
  const ix::t empty{soa(5), ix::Empty{}};
  const ix::t full{soa(5), ix::Full{map_of({A("www.zone.test", "192.0.2.1")})}};
  const ix::t diff{soa(5), ix::Difference{soa(3), map_of({A("www.zone.test", "192.0.2.1")}), {}}};
  EXPECT_TRUE(ix::equal(empty, empty));
  EXPECT_FALSE(ix::equal(empty, ix::t{soa(6), ix::Empty{}}));
  EXPECT_FALSE(ix::equal(empty, ix::t{soa(5), ix::Full{}}));
  EXPECT_FALSE(ix::equal(full, ix::t{soa(5), ix::Full{}}));
  EXPECT_FALSE(ix::equal(diff, ix::t{soa(5), ix::Difference{soa(4), map_of({A("www.zone.test", "192.0.2.1")}), {}}}));
  EXPECT_FALSE(ix::equal(diff, ix::t{soa(5), ix::Difference{soa(3), {}, map_of({A("www.zone.test", "192.0.2.1")})}}));

  const std::string s5 = "SOA ns1.zone.test hostmaster.zone.test 5 86400 7200 3600000 3600";
  const std::string s3 = "SOA ns1.zone.test hostmaster.zone.test 3 86400 7200 3600000 3600";
  const std::string rec = "www.zone.test.\t300\tA\t192.0.2.1";
  EXPECT_EQ(fmt::format("{}", empty), "IXFR " + s5 + " empty");
  EXPECT_EQ(fmt::format("{}", full), "IXFR " + s5 + " full " + rec);
  // An empty map prints as nothing, which leaves the text ending in a blank after "add".
  EXPECT_EQ(fmt::format("{}", diff), "IXFR " + s5 + " difference oldsoa " + s3 + " delete " + rec + " add ");
}

}  // namespace
