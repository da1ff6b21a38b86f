// NS, MX, CNAME, A, AAAA, PTR and SRV record data.
#include <gtest/gtest.h>

#include <string>

#include "dns/rr/a.hpp"
#include "dns/rr/aaaa.hpp"
#include "dns/rr/cname.hpp"
#include "dns/rr/mx.hpp"
#include "dns/rr/ns.hpp"
#include "dns/rr/ptr.hpp"
#include "dns/rr/srv.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace dn = base::domain_name;
using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

dns::name::t name(std::string_view s) { return dn::of_string(s).value(); }

// Encodes v at offset 0 of a fresh map, decodes the bytes back, and checks
// both against the wire form and the printed text.
template <typename V, typename Dec, typename Enc, typename Pp>
void round_trip(const V& v, Dec decoder, Enc encoder, Pp printer, const std::string& wire, std::string_view text) {
  // Puts the expected text into failure messages, because many record types share these checks.
  SCOPED_TRACE(text);
  // The lambda fits encoders to the helper: it passes on the offset map, the buffer and the
  // offset, and returns what the encoder returns, the offset after the written bytes.
  EXPECT_EQ(to_hex(encode_rdata([&](auto& m, auto& buf, int off) { return encoder(v, m, buf, off); })),
            to_hex(wire));
  auto d = decode_rdata(decoder, wire);
  // A failed ASSERT leaves this function but not the test that called it, so the remaining vectors
  // still run.
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->first == v);
  EXPECT_EQ(base::pretty::to_string(printer, d->first), text);
}

// The name codecs' encoders with their default (compressing) flag.
template <auto Encode>
int enc(const dns::name::t& v, dns::name::name_offset_map& m, std::string& buf, int off) {
  // Default arguments are not part of a function's type, so a call through the template parameter
  // has to spell out the fifth one. The wrapper gives the name encoders the four-argument shape
  // that round_trip calls.
  return Encode(v, m, buf, off, true);
}
int mx_enc(const dns::mx::t& v, dns::name::name_offset_map& m, std::string& buf, int off) {
  // Called by its own name, so the default for compression applies here.
  return dns::mx::encode(v, m, buf, off);
}

// Must stay above the other wire strings: they are built from it at start-up, and variables of one
// file are initialised from top to bottom. It is 11 bytes long.
const std::string zone_test = "04 7a 6f 6e 65 04 74 65 73 74 00"_hex;  // zone.test
const std::string mx_wire = "ff ff 04 6d 61 69 6c"_hex + zone_test;
const std::string srv_wire = "00 0a 00 05 ff ff 03 73 69 70"_hex + zone_test;
const std::string a_wire = "c0 00 02 01"_hex;
const std::string aaaa_wire = "20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01"_hex;
const std::string ns1_wire = "03 6e 73 31"_hex + zone_test;

// Vectors from dnspython's to_wire.
TEST(BasicRdata, PeerVectors) {
  // Preference 65535 is the largest 16-bit value, so a signed or narrowed read would show in the
  // text.
  round_trip(dns::mx::t{65535, name("mail.zone.test")}, dns::mx::decode_exn, mx_enc, dns::mx::pp, mx_wire,
             "MX 65535 mail.zone.test");
  round_trip(dns::srv::t{10, 5, 65535, name("sip.zone.test")}, dns::srv::decode_exn, dns::srv::encode,
             dns::srv::pp, srv_wire, "SRV priority 10 weight 5 port 65535 target sip.zone.test");
  // 0xc0000201 has its top bit set, which checks that the address is treated as unsigned.
  round_trip(base::ip::v4::of_int32(0xc0000201), dns::a::decode_exn, dns::a::encode, dns::a::pp, a_wire,
             "A 192.0.2.1");
  // The address is given as two 64-bit halves, high half first: 20010db800000000 and 1.
  round_trip(base::ip::v6::of_int64s(0x20010db800000000, 1), dns::aaaa::decode_exn, dns::aaaa::encode,
             dns::aaaa::pp, aaaa_wire, "AAAA 2001:db8::1");
  // Here the low half is filled, so the run of zeros that "::" replaces lies between the first
  // group and the last four.
  round_trip(base::ip::v6::of_int64s(0xfe80000000000000, 0x0001000200030004), dns::aaaa::decode_exn,
             dns::aaaa::encode, dns::aaaa::pp, "fe 80 00 00 00 00 00 00 00 01 00 02 00 03 00 04"_hex,
             "AAAA fe80::1:2:3:4");
  // NS, CNAME and PTR data are each a single name, so all three share ns1_wire and differ in the
  // printed type.
  round_trip(name("ns1.zone.test"), dns::ns::decode, enc<dns::ns::encode>, dns::ns::pp, ns1_wire,
             "NS ns1.zone.test");
  round_trip(name("ns1.zone.test"), dns::cname::decode, enc<dns::cname::encode>, dns::cname::pp, ns1_wire,
             "CNAME ns1.zone.test");
  round_trip(name("ns1.zone.test"), dns::ptr::decode, enc<dns::ptr::encode>, dns::ptr::pp, ns1_wire,
             "PTR ns1.zone.test");
}

template <typename Dec>
void expect_partial_at_every_cut(Dec decoder, const std::string& wire, std::string_view what) {
  // Runs from no bytes at all to one byte short of the end, so cuts inside numbers, inside labels
  // and before the closing zero byte are covered.
  for (std::size_t cut = 0; cut < wire.size(); ++cut) {
    auto d = decode_rdata(decoder, wire.substr(0, cut));
    ASSERT_FALSE(d.has_value()) << what << " cut at " << cut;
    EXPECT_EQ(d.error(), dns::decode_err(dns::Partial{})) << what << " cut at " << cut;
  }
}

TEST(BasicRdata, TruncatedAnywhereIsPartial) {
  expect_partial_at_every_cut(dns::mx::decode_exn, mx_wire, "MX");
  expect_partial_at_every_cut(dns::srv::decode_exn, srv_wire, "SRV");
  expect_partial_at_every_cut(dns::a::decode_exn, a_wire, "A");
  expect_partial_at_every_cut(dns::aaaa::decode_exn, aaaa_wire, "AAAA");
  expect_partial_at_every_cut(dns::ns::decode, ns1_wire, "NS");
  expect_partial_at_every_cut(dns::cname::decode, ns1_wire, "CNAME");
  expect_partial_at_every_cut(dns::ptr::decode, ns1_wire, "PTR");
}

// Record data at offset 10 of a message whose first 10 bytes are 0.
template <typename Dec>
auto decode_at_10(Dec decoder, const std::string& rdata) {
  // The ten bytes in front make an offset counted from the message start differ from one counted
  // from the record data, so mixing the two up would be noticed.
  return decode_rdata(decoder, std::string(10, '\0') + rdata, 10);
}

TEST(BasicRdata, HostNamesAreCheckedWhereTheNameBegins) {
  const std::string sip = "04 5f 73 69 70"_hex + zone_test;  // _sip.zone.test
  // The underscore makes _sip invalid in a host name though it is allowed in a domain name. The
  // offset 0 is filled in by at() for each record type.
  const dns::decode_err bad = dns::Malformed{0, "invalid hostname _sip.zone.test: invalid host name"};
  auto at = [&](int off) {
    auto e = bad;
    std::get<dns::Malformed>(e).off = off;
    return e;
  };
  auto ns = decode_at_10(dns::ns::decode, sip);
  ASSERT_FALSE(ns.has_value());
  // The name is the whole of the NS data, so it begins at 10.
  EXPECT_EQ(ns.error(), at(10));
  auto mx = decode_at_10(dns::mx::decode_exn, "00 0a"_hex + sip);
  ASSERT_FALSE(mx.has_value());
  // 10 plus two bytes of preference.
  EXPECT_EQ(mx.error(), at(12));
  auto srv = decode_at_10(dns::srv::decode_exn, "00 01 00 02 13 c4"_hex + sip);
  ASSERT_FALSE(srv.has_value());
  // 10 plus six bytes of priority, weight and port.
  EXPECT_EQ(srv.error(), at(16));

  // CNAME and PTR accept the same name: they may refer to names that are not hosts, so no host
  // check applies to them.
  for (auto d : {decode_at_10(dns::cname::decode, sip), decode_at_10(dns::ptr::decode, sip)}) {
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(dn::to_string(d->first), "_sip.zone.test");
  }
}

TEST(BasicRdata, TheHostCheckSeesTheNameBehindAPointer) {
  // _tcp.zone.test decoded first (an owner name), then an MX exchange "mail"
  // pointing to it at offset 16.
  const std::string msg = "04 5f 74 63 70"_hex + zone_test + "00 0a 04 6d 61 69 6c c0 00"_hex;
  dns::name::offset_map m;
  // Puts _tcp.zone.test at offset 0 into the map, which the pointer c000 then resolves to.
  ASSERT_TRUE(dns::name::decode(m, msg, 0).has_value());
  // The data is 9 bytes: 2 of preference, 5 for the label mail and 2 for the pointer. The label
  // mail alone would be a valid host name, so the check has to run on the joined name. The error
  // offset is 18, where the exchange begins.
  auto d = dns::mx::decode_exn(m, msg, 16, 9);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), dns::decode_err(dns::Malformed{18, "invalid hostname mail._tcp.zone.test: invalid host name"}));
}

TEST(BasicRdata, NameErrorsPassThrough) {
  // The pointer stands at 10 + 6 = 16, and the error gives that place, while the text gives the
  // target, 5.
  auto d = decode_at_10(dns::srv::decode_exn, "00 01 00 02 00 03 c0 05"_hex);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), dns::decode_err(dns::Malformed{16, "bad label offset: 5"}));
  // After the label "a" comes 80 at offset 12. Its top two bits are neither 00 for a label nor 11
  // for a pointer.
  auto c = decode_at_10(dns::cname::decode, "01 61 80"_hex);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), dns::decode_err(dns::Malformed{12, "label tag 0x80"}));
}

TEST(BasicRdata, CompressionOfNamesInRecordData) {
  // One buffer and one map serve all the steps below. Each record starts where the last one ended,
  // so the steps cannot be reordered without changing the expected pointers.
  std::string buf(100, '\0');
  dns::name::name_offset_map m;
  auto written = [&](int from, int to) {
    return to_hex(std::string_view(buf).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  };
  // The high bits of the target are left at 0 in the first byte, so this works for targets up to
  // 255, which the 100-byte buffer stays within.
  auto pointer = [](int target) { return "c0"_hex + std::string(1, static_cast<char>(target)); };
  // sip.zone.test at 0, as an owner name would be.
  int off = dns::name::encode(name("sip.zone.test"), m, buf, 0);
  // 4 bytes for the label sip and 11 for zone.test.
  ASSERT_EQ(off, 15);
  // The MX exchange points to it, whatever its case (dnspython writes the
  // same "00 0a c0 00"); with compression off it is written in full at 21.
  int end = dns::mx::encode({10, name("SIP.zone.test")}, m, buf, off);
  EXPECT_EQ(written(off, end), "00 0a c0 00");
  off = end;
  end = dns::mx::encode({10, name("sip.zone.test")}, m, buf, off, false);
  EXPECT_EQ(written(off, end), to_hex("00 0a 03 73 69 70"_hex + zone_test));
  // The SRV target is always written in full, and its suffixes become the
  // targets of later compressed names in place of the earlier copies.
  off = end;
  end = dns::srv::encode({10, 5, 5060, name("sip.zone.test")}, m, buf, off);
  EXPECT_EQ(written(off, end), to_hex("00 0a 00 05 13 c4 03 73 69 70"_hex + zone_test));
  // The target follows three 16-bit numbers. The record starts at 36, so the name is at 42.
  const int target_at = off + 6;
  off = end;
  end = dns::ns::encode(name("ns.sip.zone.test"), m, buf, off);
  // The pointer goes to 42, although the same name also stands at 0 and at 21: the latest full
  // copy replaced the earlier entries.
  EXPECT_EQ(written(off, end), to_hex("02 6e 73"_hex + pointer(target_at)));
  off = end;
  end = dns::ptr::encode(name("zone.test"), m, buf, off);
  // Skipping the label sip, 4 bytes with its length, gives zone.test at 46.
  EXPECT_EQ(written(off, end), to_hex(pointer(target_at + 4)));
}

TEST(BasicRdata, Compare) {
  struct mx_case {
    dns::mx::t a, b;
    // The preference decides before the name is looked at: 10 with b sorts before 20 with a. The
    // last row would come out reversed if 65535 were read as a signed 16-bit number.
    int expected;
  } mx_cases[] = {
      {{10, name("b.zone.test")}, {20, name("a.zone.test")}, -1},
      {{10, name("b.zone.test")}, {10, name("a.zone.test")}, 1},
      {{10, name("MAIL.zone.test")}, {10, name("mail.ZONE.test")}, 0},
      {{65535, name("a")}, {1, name("a")}, 1},
  };
  for (const auto& c : mx_cases) {
    EXPECT_EQ(dns::mx::compare(c.a, c.b), c.expected) << base::pretty::to_string(c.a);
    // Swapping the arguments must negate the result, so the order is the same from either side.
    // This also needs compare to return exactly -1, 0 or 1.
    EXPECT_EQ(dns::mx::compare(c.b, c.a), -c.expected) << base::pretty::to_string(c.a);
  }
  struct srv_case {
    dns::srv::t a, b;
    int expected;
  } srv_cases[] = {
      {{1, 9, 9, name("z")}, {2, 0, 0, name("a")}, -1},
      {{1, 1, 9, name("z")}, {1, 2, 0, name("a")}, -1},
      {{1, 1, 65535, name("a")}, {1, 1, 2, name("z")}, 1},
      {{1, 1, 1, name("a.test")}, {1, 1, 1, name("b.a.test")}, -1},
      {{1, 1, 1, name("A.Test")}, {1, 1, 1, name("a.test")}, 0},
  };
  for (const auto& c : srv_cases) {
    EXPECT_EQ(dns::srv::compare(c.a, c.b), c.expected) << base::pretty::to_string(c.a);
    EXPECT_EQ(dns::srv::compare(c.b, c.a), -c.expected) << base::pretty::to_string(c.a);
  }
  // Addresses in numeric order, unsigned.
  EXPECT_EQ(dns::a::compare(base::ip::v4::of_int32(0x80000000), base::ip::v4::of_int32(1)), 1);
  // The high halves decide, 0 against 1 << 63, although the low half of the first address is all
  // ones. A signed comparison would take 1 << 63 as negative and reverse the result.
  EXPECT_EQ(dns::aaaa::compare(base::ip::v6::of_int64s(0, ~0ull), base::ip::v6::of_int64s(1ull << 63, 0)), -1);
  // Names from the top-level label, case ignored.
  EXPECT_EQ(dns::ns::compare(name("z.a.test"), name("a.b.test")), -1);
  EXPECT_EQ(dns::cname::compare(name("WWW.zone.test"), name("www.zone.test")), 0);
  // A name sorts before the names below it.
  EXPECT_EQ(dns::ptr::compare(name("test"), name("a.test")), -1);
}

TEST(BasicRdata, CanonicalLowerCasesTheNames) {
  // The preference stays as it is; lower case gives names that differ in spelling alone one form,
  // as signing and comparing record data need.
  EXPECT_EQ(base::pretty::to_string(dns::mx::pp, dns::mx::canonical({5, name("Mail.ZONE.test")})),
            "MX 5 mail.zone.test");
  // Digits and the hyphen in the label pass through unchanged.
  EXPECT_EQ(base::pretty::to_string(dns::srv::pp, dns::srv::canonical({1, 2, 3, name("SIP-1.Zone.test")})),
            "SRV priority 1 weight 2 port 3 target sip-1.zone.test");
  // The three functions can share one loop because they have the same signature.
  for (auto f : {dns::ns::canonical, dns::cname::canonical, dns::ptr::canonical})
    EXPECT_EQ(dn::to_string(f(name("NS1.Zone.TEST"))), "ns1.zone.test");
}

}  // namespace
