/*
 * Checks the SVCB record type, and HTTPS which shares its data, against wire vectors, exact decode
 * errors, encoding order, printed text and comparison. The table of peer cases drives both the
 * round-trip test and the truncation test, which cuts each record at every shorter length.
 * Decoding keeps parameters in wire order and demands strictly increasing keys, while encoding
 * accepts parameters in any order and sorts them. Tests that expect an error value mostly call the
 * decoder directly, so that an exception cannot pass for a returned error.
 */
#include "dns/rr/svcb.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "dns/rr/https.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace sv = dns::svcb;
namespace hs = dns::https;
namespace dn = base::domain_name;
using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 v4(std::string_view s) { return base::ip::v4::of_string(s).value(); }
base::ip::v6 v6(std::string_view s) { return base::ip::v6::of_string(s).value(); }

std::string encode(const sv::t& v) {
  return encode_rdata([&](auto& m, auto& buf, int off) { return sv::encode(v, m, buf, off); });
}

// Decodes with svcb::decode called directly, so a throw would escape the test.
dns::result<std::pair<sv::t, int>> decode_direct(std::string_view bytes, int off, int len) {
  // A fresh map for each call, so no name offsets carry over from one decode to the next.
  dns::name::offset_map m;
  return sv::decode(m, bytes, off, len);
}

// dnspython vectors; each record is listed in wire order, so its printed text
// also shows the order the decoder keeps.
struct peer_case {
  // The zone-file form, used here only to label failures; nothing parses it.
  std::string_view text;
  std::string wire;
  sv::t rec;
  std::string printed;
  std::vector<int> boundaries;  // where the data may end: after the name and after each parameter
};
// Boundaries are counted from the start of the data. In the first case 2 priority bytes and 1 for
// the root name give 3, alpn adds 4 header and 6 value bytes for 13, and port adds 4 and 2 for 19.
// A new case needs its own list, ending at the full size, or the truncation test fails. The root
// name prints as nothing, which leaves two spaces after target_name.
const peer_case peer_cases[] = {
    {"1 . alpn=h2,h3 port=443",
     "00 01 00 00 01 00 06 02 68 32 02 68 33 00 03 00 02 01 bb"_hex,
     {1, name("."), {sv::Alpn{{"h2", "h3"}}, sv::Port{443}}},
     "SVCB svc_priority 1 target_name  svc_params ( alpn=h2,h3  port=443)",
     {3, 13, 19}},
    {"1 svc.example.com. mandatory=alpn,ipv4hint alpn=h3,h2 ipv4hint=192.0.2.1,198.51.100.7",
     "00 01 03 73 76 63 07 65 78 61 6d 70 6c 65 03 63 6f 6d 00 00 00 00 04 00 01 00 04 00 01 00 06 02 68 33"
     "02 68 32 00 04 00 08 c0 00 02 01 c6 33 64 07"_hex,
     {1,
      name("svc.example.com"),
      {sv::Mandatory{{1, 4}}, sv::Alpn{{"h3", "h2"}}, sv::Ipv4_hint{{v4("192.0.2.1"), v4("198.51.100.7")}}}},
     "SVCB svc_priority 1 target_name svc.example.com svc_params ( mandatory=alpn,ipv4hint  alpn=h3,h2  "
     "ipv4hint=192.0.2.1,198.51.100.7)",
     {19, 27, 37, 49}},
    {"16 foo.example.org. no-default-alpn alpn=h2 port=8443 ipv6hint=2001:db8::1,2001:db8::53:1",
     "00 10 03 66 6f 6f 07 65 78 61 6d 70 6c 65 03 6f 72 67 00 00 01 00 03 02 68 32 00 02 00 00 00 03 00 02"
     "20 fb 00 06 00 20 20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01 20 01 0d b8 00 00 00 00 00 00 00 00"
     "00 53 00 01"_hex,
     {16,
      name("foo.example.org"),
      {sv::Alpn{{"h2"}}, sv::No_default_alpn{}, sv::Port{8443},
       sv::Ipv6_hint{{v6("2001:db8::1"), v6("2001:db8::53:1")}}}},
     "SVCB svc_priority 16 target_name foo.example.org svc_params ( alpn=h2  no-default-alpn  port=8443  "
     "ipv6hint=2001:db8::1,2001:db8::53:1)",
     {19, 26, 30, 36, 72}},
    {"2 . ech=AEP+DQA= key65000=abc",
     "00 02 00 00 05 00 05 00 43 fe 0d 00 fd e8 00 03 61 62 63"_hex,
     {2, name("."), {sv::Key{5, "00 43 fe 0d 00"_hex}, sv::Key{65000, "abc"}}},
     "SVCB svc_priority 2 target_name  svc_params ( key5=" + "00 43 fe 0d 00"_hex + "  key65000=abc)",
     {3, 12, 19}},
    {"0 foo.example.com.",
     "00 00 03 66 6f 6f 07 65 78 61 6d 70 6c 65 03 63 6f 6d 00"_hex,
     {0, name("foo.example.com"), {}},
     "SVCB svc_priority 0 target_name foo.example.com svc_params ()",
     {19}},
    {"3 . key9=abc",
     "00 03 00 00 09 00 03 61 62 63"_hex,
     {3, name("."), {sv::Key{9, "abc"}}},
     "SVCB svc_priority 3 target_name  svc_params ( key9=abc)",
     {3, 10}},
};

TEST(Svcb, PeerVectors) {
  for (const auto& c : peer_cases) {
    // Behind an 8-byte prefix, so offsets are not those of the data alone.
    std::string msg = std::string(8, '\0') + c.wire;
    // Offset 8 skips the zero prefix. Decoding from 0 would read a zero priority and an empty name
    // instead.
    auto d = decode_rdata(sv::decode, msg, 8);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(base::pretty::to_string(d->first), c.printed) << c.text;
    EXPECT_EQ(d->first, c.rec) << c.text;
    // Encodes the hand-written record rather than the decoded one, so a decoding mistake cannot
    // cancel out an encoding one.
    EXPECT_EQ(to_hex(encode(c.rec)), to_hex(c.wire)) << c.text;
  }
}

TEST(Svcb, HttpsSharesTheDataAndPrintsItsOwnWord) {
  // dnspython: HTTPS "1 . alpn=h3 ipv4hint=192.0.2.1 ech=AEP+DQA=".
  const std::string wire = "00 01 00 00 01 00 03 02 68 33 00 04 00 04 c0 00 02 01 00 05 00 05 00 43 fe 0d 00"_hex;
  // Parameter 5 has no type of its own here and travels in Key as raw bytes, which is why it
  // prints as key5 with those bytes unescaped.
  const hs::t rec{1, name("."), {hs::Alpn{{"h3"}}, hs::Ipv4_hint{{v4("192.0.2.1")}}, hs::Key{5, "00 43 fe 0d 00"_hex}}};
  auto d = decode_rdata(hs::decode, wire);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->first, rec);
  const std::string text =
      "HTTPS svc_priority 1 target_name  svc_params ( alpn=h3  ipv4hint=192.0.2.1  key5=" + "00 43 fe 0d 00"_hex + ")";
  EXPECT_EQ(base::pretty::to_string(d->first), text);
  EXPECT_EQ(fmt::format("{}", rec), text);
  // Seen as sv::t, the same record prints under the SVCB word. The substr(5) drops the five
  // letters of HTTPS and keeps the rest of the text.
  EXPECT_EQ(fmt::format("{}", static_cast<const sv::t&>(rec)), "SVCB" + text.substr(5));
  auto w = encode_rdata([&](auto& m, auto& buf, int off) { return hs::encode(rec, m, buf, off); });
  EXPECT_EQ(to_hex(w), to_hex(wire));

  hs::t upper{1, name("Svc.EXAMPLE"), {}};
  hs::t lower{1, name("svc.example"), {}};
  // The canonical form keeps capital letters, yet compare ignores case, so the two records below
  // are equal although they print differently.
  EXPECT_EQ(dn::to_string(hs::canonical(upper).target_name), "Svc.EXAMPLE");
  EXPECT_EQ(hs::compare(upper, lower), 0);
  // Both priorities are 1, so the target decides: the root name sorts before svc.example. The
  // parameters come later in the order, so rec having more of them does not matter.
  EXPECT_EQ(hs::compare(rec, lower), -1);
  EXPECT_EQ(hs::compare(lower, rec), 1);
}

TEST(Svcb, TruncatedAtEachFieldIsPartial) {
  for (const auto& c : peer_cases) {
    const int size = static_cast<int>(c.wire.size());
    // Stops one short of the full size; the whole record is covered by the peer vector test.
    for (int cut = 0; cut < size; ++cut) {
      auto d = decode_direct(c.wire.substr(0, static_cast<std::size_t>(cut)), 0, cut);
      auto b = std::find(c.boundaries.begin(), c.boundaries.end(), cut);
      if (b != c.boundaries.end()) {
        ASSERT_TRUE(d.has_value()) << c.text << " cut " << cut;
        // The position in the list equals the number of parameters read. For the first case, a cut
        // at 3 is index 0 and gives none, and a cut at 13 is index 1 and gives only alpn.
        EXPECT_EQ(d->first.svc_params.size(), static_cast<std::size_t>(b - c.boundaries.begin())) << c.text;
        // Decoding began at offset 0, so the returned end offset is the cut itself.
        EXPECT_EQ(d->second, cut);
      } else {
        // A cut inside a name, a key, a length or a value reports Partial, never Malformed, since
        // the bytes so far are valid but too few.
        ASSERT_FALSE(d.has_value()) << c.text << " cut " << cut;
        EXPECT_EQ(d.error(), dns::decode_err(dns::Partial{})) << c.text << " cut " << cut;
      }
    }
    // Handed the whole wire but a shorter length, the decoder stops at that
    // length: never a read past the record.
    for (int len = 0; len < size; ++len) {
      // Here the bytes past len really exist, so a decoder that checked only the string's size
      // would succeed where it must not.
      auto d = decode_direct(c.wire, 0, len);
      bool boundary = std::find(c.boundaries.begin(), c.boundaries.end(), len) != c.boundaries.end();
      EXPECT_EQ(d.has_value(), boundary) << c.text << " len " << len;
    }
  }
}

TEST(Svcb, DecodeErrors) {
  struct tc {
    std::string_view what;
    std::string wire;  // record data, placed at offset 8
    // Offsets count from the start of the message, not of the record. With the data at 8, the
    // target starts at 10. After a root target the first key is at 11 and its length at 13, which
    // is where a bad length is reported. The bad host name is reported at 22, just past its 12
    // bytes. For a repeated key 65535 the order error at 15 wins even though the second length is
    // absent, so keys are checked before lengths are read.
    dns::decode_err err;
  } cases[] = {
      {"target not a host name", "00 01 02 5f 78 07 65 78 61 6d 70 6c 65 00"_hex,
       dns::Malformed{22, "invalid hostname _x.example: invalid host name"}},
      {"target label tag", "00 01 40"_hex, dns::Malformed{10, "label tag 0x40"}},
      {"target pointer forward", "00 01 c0 20"_hex, dns::Malformed{10, "bad label offset: 32"}},
      // A port whose length is not 2 would shift every following parameter.
      {"port length 0", "00 01 00 00 03 00 00 00 01 00 03 02 68 32"_hex, dns::Malformed{13, "bad port length 0"}},
      {"port length 4", "00 01 00 00 03 00 04 01 bb 00 04 00 00"_hex, dns::Malformed{13, "bad port length 4"}},
      {"port length 1", "00 01 00 00 03 00 01 01"_hex, dns::Malformed{13, "bad port length 1"}},
      {"no-default-alpn with a value", "00 01 00 00 02 00 01 00"_hex,
       dns::Malformed{13, "bad no-default-alpn length 1"}},
      {"port after another parameter", "00 01 00 00 01 00 03 02 68 32 00 03 00 03 01 bb 00"_hex,
       dns::Malformed{20, "bad port length 3"}},
      // Keys strictly increase, so a record has one encoding; the offset is the key's.
      {"port repeated", "00 01 00 00 03 00 02 01 bb 00 03 00 02 01 bc"_hex,
       dns::Malformed{17, "svc param keys not in strictly increasing order"}},
      {"alpn after port", "00 01 00 00 03 00 02 01 bb 00 01 00 03 02 68 32"_hex,
       dns::Malformed{17, "svc param keys not in strictly increasing order"}},
      {"a second mandatory", "00 01 00 00 00 00 02 00 01 00 01 00 03 02 68 32 00 00 00 02 00 03"_hex,
       dns::Malformed{24, "svc param keys not in strictly increasing order"}},
      {"key 65535 repeated, second without a value", "00 01 00 ff ff 00 00 ff ff"_hex,
       dns::Malformed{15, "svc param keys not in strictly increasing order"}},
      // Values that do not divide into whole elements end inside the value.
      {"mandatory length 3", "00 01 00 00 00 00 03 00 01 00 00 03 00 02 01 bb"_hex, dns::Partial{}},
      {"ipv4hint length 5", "00 01 00 00 04 00 05 c0 00 02 01 00 00 06 00 00"_hex, dns::Partial{}},
      {"ipv6hint length 8", "00 01 00 00 06 00 08 20 01 0d b8 00 00 00 00 00 07 00 08 00 00 00 00 00 00 00 00"_hex,
       dns::Partial{}},
      {"alpn identifier past its value", "00 01 00 00 01 00 03 03 68 33 00 00 07 00 00"_hex, dns::Partial{}},
      {"value past the record", "00 01 00 00 09 00 04 61 62 63"_hex, dns::Partial{}},
      {"value length ffff", "00 01 00 00 09 ff ff 61"_hex, dns::Partial{}},
      {"key without length", "00 01 00 00 09 00"_hex, dns::Partial{}},
  };
  for (const auto& c : cases) {
    std::string msg = std::string(8, '\0') + c.wire;
    // The exact record length is passed, so the list cases that leave bytes after a value prove
    // that an element cannot borrow from the next parameter.
    auto d = decode_direct(msg, 8, static_cast<int>(c.wire.size()));
    ASSERT_FALSE(d.has_value()) << c.what;
    EXPECT_EQ(d.error(), c.err) << c.what;
    // HTTPS must report the same error at the same offset as SVCB.
    auto h = decode_rdata(hs::decode, msg, 8);
    ASSERT_FALSE(h.has_value()) << c.what;
    EXPECT_EQ(h.error(), c.err) << c.what;
  }
}

TEST(Svcb, DecodeKeepsEveryParameter) {
  // The target ends exactly at the record's end.
  auto d = decode_rdata(sv::decode, "00 05 03 66 6f 6f 00"_hex);
  ASSERT_TRUE(d.has_value());
  // No bytes remain after the name, which is a valid record with an empty parameter list.
  EXPECT_EQ(d->first, (sv::t{5, name("foo"), {}}));

  // ech between two others is kept whole, and so the record re-encodes the same;
  // keys 0 to 6 carried in Key are written with their number.
  const std::string wire = "00 01 00 00 01 00 03 02 68 32 00 05 00 02 ab cd 00 06 00 00 00 07 00 00"_hex;
  auto e = decode_rdata(sv::decode, wire);
  ASSERT_TRUE(e.has_value());
  // An ipv6hint of length 0 becomes an empty list, not an error, and key 7 with length 0 becomes
  // an empty string.
  EXPECT_EQ(e->first, (sv::t{1, name("."), {sv::Alpn{{"h2"}}, sv::Key{5, "ab cd"_hex}, sv::Ipv6_hint{}, sv::Key{7, ""}}}));
  EXPECT_EQ(to_hex(encode(e->first)), to_hex(wire));

  // Empty lists and an empty identifier.
  auto f = decode_rdata(sv::decode, "00 01 00 00 00 00 00 00 01 00 03 00 01 68"_hex);
  ASSERT_TRUE(f.has_value());
  // The alpn value is 00 01 68: a zero length byte gives the empty identifier, then 01 68 gives h,
  // which prints as a leading comma.
  EXPECT_EQ(base::pretty::to_string(f->first), "SVCB svc_priority 1 target_name  svc_params ( mandatory=  alpn=,h)");
}

TEST(Svcb, EncodeOrder) {
  struct tc {
    std::string_view what;
    // Given in the order a caller might build them. Encoding sorts by key and keeps one mandatory
    // list, the last given, with the numbers inside it in their own order: 3,1 stays 00 03 00 01.
    std::vector<sv::svc_param> params;
    std::string wire;  // the parameters only
  } cases[] = {
      {"mandatory, then by key", {sv::Port{443}, sv::Alpn{{"h2"}}, sv::Mandatory{{1}}},
       "00 00 00 02 00 01 00 01 00 03 02 68 32 00 03 00 02 01 bb"_hex},
      {"only the last mandatory list", {sv::Mandatory{{1}}, sv::No_default_alpn{}, sv::Mandatory{{3, 1}}},
       "00 00 00 04 00 03 00 01 00 02 00 00"_hex},
      {"lists keep their order", {sv::Alpn{{"h3", "h2"}}, sv::Mandatory{{1, 3}}},
       "00 00 00 04 00 01 00 03 00 01 00 06 02 68 33 02 68 32"_hex},
      {"equal keys come out reversed", {sv::Key{9, "a"}, sv::Key{9, "b"}, sv::Key{1, "c"}},
       "00 01 00 01 63 00 09 00 01 62 00 09 00 01 61"_hex},
  };
  for (const auto& c : cases) {
    sv::t rec{7, name("."), c.params};
    // The fixed prefix is priority 7 and the one-byte root name, so the table holds only what
    // varies.
    EXPECT_EQ(to_hex(encode(rec)), to_hex("00 07 00"_hex + c.wire)) << c.what;
  }

  // Mandatory lists come back last first, and encoding writes the last one given. The other
  // parameters come back sorted by key, equal keys reversed: Port and Key 3 share number 3, and
  // Key, given later, comes out ahead.
  auto [mandatory, rest] = sv::separate_mandatory(
      {sv::Port{443}, sv::Mandatory{{1}}, sv::Key{3, "x"}, sv::Alpn{{"h2"}}, sv::Mandatory{{3, 1}}});
  EXPECT_EQ(mandatory, (std::vector<std::vector<std::uint16_t>>{{3, 1}, {1}}));
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(std::get<sv::Alpn>(rest[0]).ids, std::vector<std::string>{"h2"});
  EXPECT_EQ(std::get<sv::Key>(rest[1]).value, "x");
  EXPECT_EQ(std::get<sv::Port>(rest[2]).port, 443);
  // A Key sorts by the number it carries, while a typed parameter has a fixed one, such as 6 for
  // Ipv6_hint.
  EXPECT_EQ(sv::priority(rest[1]), 3);
  EXPECT_EQ(sv::priority(sv::Ipv6_hint{}), 6);
}

TEST(Svcb, EncodeTargetUncompressed) {
  std::string buf(100, '\0');
  dns::name::name_offset_map m;
  // Writes example.com first, 13 bytes at offset 0, so that the map already offers a suffix the
  // target could point to.
  int off = dns::name::encode(name("example.com"), m, buf, 0);
  int end = sv::encode({1, name("svc.EXAMPLE.com"), {}}, m, buf, off);
  // Trims the buffer to what was written, so the comparison below sees no padding.
  buf.resize(static_cast<std::size_t>(end));
  // The target is spelled out in full with its capitals, with no pointer back to example.com.
  EXPECT_EQ(to_hex(buf.substr(static_cast<std::size_t>(off))),
            to_hex("00 01 03 73 76 63 07 45 58 41 4d 50 4c 45 03 63 6f 6d 00"_hex));
  // The target is still recorded in the map, after the two priority bytes at 13 + 2 = 15. The
  // lookup in lower case finds it, so the map ignores case.
  EXPECT_EQ(m.find(name("svc.example.com")), off + 2);
}

TEST(Svcb, EncodeKeepsLengthsAndDataTogether) {
  // An identifier beyond 255 bytes cannot be written whole; its length byte
  // still matches the bytes behind it, so the record stays readable.
  sv::t big{1, name("."), {sv::Alpn{{std::string(300, 'a'), "h2"}}}};
  auto d = decode_rdata(sv::decode, encode(big));
  ASSERT_TRUE(d.has_value());
  // The 300 letters are cut to 255, the most one length byte can state, and h2 is still read
  // correctly after them.
  EXPECT_EQ(std::get<sv::Alpn>(d->first.svc_params[0]).ids, (std::vector<std::string>{std::string(255, 'a'), "h2"}));

  // A value beyond 65535 bytes has no wire form at all.
  sv::t huge{1, name("."), {sv::Key{9, std::string(70000, 'x')}}};
  // Larger than the 70000-byte value, so the failure comes from the 16-bit length and not from
  // lack of room.
  std::string buf(80000, '\0');
  dns::name::name_offset_map m;
  EXPECT_THROW((void)sv::encode(huge, m, buf, 0), base::bytes::out_of_range);
  // 4096 addresses of 16 bytes make 65536, one more than the length field can hold.
  sv::t many{1, name("."), {sv::Ipv6_hint{std::vector<base::ip::v6>(4096)}}};
  EXPECT_THROW((void)sv::encode(many, m, buf, 0), base::bytes::out_of_range);

  // Out of room is the buffer's out-of-range failure.
  std::string small(10, '\0');
  // The first peer record takes 19 bytes and the buffer has 10.
  EXPECT_THROW((void)sv::encode(peer_cases[0].rec, m, small, 0), base::bytes::out_of_range);
}

TEST(Svcb, Print) {
  // Printing keeps the given order, so no-default-alpn stays ahead of alpn, and escapes nothing:
  // the identifier a,b looks like two. In a mandatory list 1 to 6 print as names, and other
  // numbers as key and the number.
  struct tc {
    sv::t rec;
    std::string text;
  } cases[] = {
      {{0, name("."), {}}, "SVCB svc_priority 0 target_name  svc_params ()"},
      {{1, name("a.example"), {sv::Mandatory{{0, 1, 2, 3, 4, 5, 6, 7, 65535}}}},
       "SVCB svc_priority 1 target_name a.example svc_params ( "
       "mandatory=key0,alpn,no-default-alpn,port,ipv4hint,ech,ipv6hint,key7,key65535)"},
      {{65535, name("."), {sv::No_default_alpn{}, sv::Alpn{{"h2", "a,b"}}, sv::Key{0, "\x01z"}}},
       "SVCB svc_priority 65535 target_name  svc_params ( no-default-alpn  alpn=h2,a,b  key0=\x01z)"},
      {{1, name("."), {sv::Ipv4_hint{{v4("10.0.0.1")}}, sv::Ipv6_hint{{v6("::ffff:1.2.3.4"), v6("2001:db8::")}}}},
       "SVCB svc_priority 1 target_name  svc_params ( ipv4hint=10.0.0.1  ipv6hint=::ffff:1.2.3.4,2001:db8::)"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::pretty::to_string(c.rec), c.text);
}

TEST(Svcb, Order) {
  // Each row below changes this record in one respect or a few, and the result shows which
  // difference counts.
  const sv::t base{1, name("svc.example"), {sv::Mandatory{{1, 3}}, sv::Alpn{{"h2", "h3"}}, sv::Port{443}}};
  struct tc {
    std::string_view what;
    sv::t other;
    int want;  // compare(base, other); 2: unequal, either way
  } cases[] = {
      {"same", base, 0},
      {"lists in another order",
       {1, name("SVC.example"), {sv::Mandatory{{3, 1}}, sv::Alpn{{"h3", "h2"}}, sv::Port{443}}}, 0},
      {"priority first", {2, name("a"), {}}, -1},
      {"target", {1, name("svc.example2"), {}}, -1},
      {"fewer parameters", {1, name("svc.example"), {sv::Mandatory{{1, 3}}, sv::Alpn{{"h2", "h3"}}}}, 1},
      {"more parameters",
       {1, name("svc.example"), {sv::Mandatory{{1, 3}}, sv::Alpn{{"h2", "h3"}}, sv::Port{443}, sv::Port{443}}}, -1},
      {"parameters in another order",
       {1, name("svc.example"), {sv::Alpn{{"h2", "h3"}}, sv::Mandatory{{1, 3}}, sv::Port{443}}}, 2},
      {"multiset, not set",
       {1, name("svc.example"), {sv::Mandatory{{1, 3}}, sv::Alpn{{"h2", "h2", "h3"}}, sv::Port{443}}}, 2},
      {"port", {1, name("svc.example"), {sv::Mandatory{{1, 3}}, sv::Alpn{{"h2", "h3"}}, sv::Port{444}}}, -1},
      {"same number, other case",
       {1, name("svc.example"), {sv::Mandatory{{1, 3}}, sv::Alpn{{"h2", "h3"}}, sv::Key{3, "01 bb"_hex}}}, 2},
  };
  for (const auto& c : cases) {
    // Lists compare as multisets: h3,h2 equals h2,h3, but a second h2 makes a difference. The
    // order of the parameters themselves does count, and so does the type: Port 443 and Key 3 with
    // bytes 01 bb are unequal though they share a wire form.
    int ab = sv::compare(base, c.other), ba = sv::compare(c.other, base);
    if (c.want == 2) {
      EXPECT_NE(ab, 0) << c.what;
    } else {
      EXPECT_EQ(ab, c.want) << c.what;
    }
    // Swapping the arguments must flip the sign. This also covers rows that leave the direction
    // open.
    EXPECT_EQ(ba, -ab) << c.what;
    // Equality and compare must agree on which records are the same.
    EXPECT_EQ(base == c.other, c.want == 0) << c.what;
  }

  // Payload orders where a fault would hide: bytes unsigned, addresses as values.
  struct pair_case {
    std::string_view what;
    sv::svc_param lo, hi;
  } pairs[] = {
      {"key value bytes unsigned", sv::Key{9, "7f"_hex}, sv::Key{9, "80"_hex}},
      {"key number before value", sv::Key{8, "ff"_hex}, sv::Key{9, "00"_hex}},
      {"ipv4", sv::Ipv4_hint{{v4("10.0.0.2"), v4("9.0.0.1")}}, sv::Ipv4_hint{{v4("10.0.0.1"), v4("10.0.0.3")}}},
      {"ipv6 lower half", sv::Ipv6_hint{{v6("::1")}}, sv::Ipv6_hint{{v6("::2")}}},
      {"alpn bytes unsigned", sv::Alpn{{"\x7f"}}, sv::Alpn{{"\x80"}}},
  };
  for (const auto& p : pairs) {
    // The priority and target are equal on both sides, so only the parameter can decide.
    sv::t a{1, name("."), {p.lo}}, b{1, name("."), {p.hi}};
    EXPECT_EQ(sv::compare(a, b), -1) << p.what;
    EXPECT_EQ(sv::compare(b, a), 1) << p.what;
    EXPECT_EQ(sv::compare(a, a), 0) << p.what;
  }
}

TEST(Svcb, Canonical) {
  sv::t v{3, name("Svc.Example.COM"), {sv::Alpn{{"H2"}}}};
  sv::t c = sv::canonical(v);
  // Types defined after RFC 3597 keep the letters of their names.
  EXPECT_EQ(dn::to_string(c.target_name), "Svc.Example.COM");
  EXPECT_EQ(c.svc_priority, 3);
  // Parameter values are left alone too: the identifier H2 is not lowered.
  EXPECT_EQ(std::get<sv::Alpn>(c.svc_params[0]).ids, std::vector<std::string>{"H2"});
}

}  // namespace
