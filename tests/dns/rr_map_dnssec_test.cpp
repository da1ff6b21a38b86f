/*
 * Checks the bytes a DNSSEC signature is computed over, and the steps that lead to them. A record
 * set goes through prep_for_sig with its owner and RRSIG, which gives back the owner name as
 * signed and the RRSIG prefix followed by the records in canonical form. Expected bytes come from
 * dnspython, because signer and validator must agree on each bit. The later tests take the steps
 * one at a time: refusals, encoding of single records, lower-casing of names and the ordering of
 * record data.
 */
#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "dns/core.hpp"
#include "dns/rr/txt.hpp"
#include "dns/rr_map.hpp"
#include "support/hex.hpp"
#include "support/log_capture.hpp"
#include "support/rdata.hpp"

using namespace std::string_literals;

namespace {

namespace rm = dns::rr_map;
namespace dn = base::domain_name;
using test_support::to_hex;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }

// The times are fixed and appear in the expected bytes as 65937d25 and 65692200, expiration first.
// The signature text is a filler that must not turn up in the signing input.
dns::rrsig::t sig(int covered, int labels, std::int32_t original_ttl, dns::dnskey::algorithm alg, int key_tag,
                  std::string_view signer) {
  return {covered,
          alg,
          labels,
          original_ttl,
          dns::of_int64(1704164645).value(),  // 2024-01-02T03:04:05Z
          dns::of_int64(1701388800).value(),  // 2023-12-01T00:00:00Z
          key_tag,
          name(signer),
          "signature"};
}

// Builds a set for a type number without a kind of its own; value() throws if the number is not
// allowed there.
rm::b unknown(int n, std::int32_t ttl, rm::Txt_set rrs) {
  return rm::make_b(rm::Unknown(rm::I::of_int(n).value()), {ttl, std::move(rrs)});
}

// The input is covered type, algorithm, labels, original TTL, both times, key tag and signer, then
// the records. In the MX case 000f 0d 03 00001c20 starts the prefix, and each record repeats
// 00001c20, the RRSIG's 7200, in place of the stored 3600. A labels count below that of the owner
// makes a wildcard: a.zone.test with labels 2 is signed as *.zone.test.
TEST(RrMapDnssec, SigningInputMatchesThePeer) {
  // dnspython's RRSIG signature data (dns.dnssec._make_rrsig_signature_data)
  // for the same sets and RRSIGs.
  using dns::dnskey::flag;
  struct tc {
    std::string what;
    dn::t owner;
    dns::rrsig::t rrsig;
    rm::b set;
    // The owner as signed: lower-cased, and cut to a wildcard where the labels count asks for it.
    std::string_view want_owner;
    std::string want;
  } cases[] = {
      {"MX: exchange lower-cased, sorted by RDATA",
       name("Host.Zone.TEST"),
       sig(15, 3, 7200, dns::dnskey::ECDSAP256SHA256{}, 2371, "Zone.TEST"),
       rm::make_b(rm::Mx, {3600, {dns::mx::t{10, name("MAIL.Zone.TEST")}, dns::mx::t{5, name("b.zone.test")}}}),
       "host.zone.test",
       "000f0d0300001c2065937d25656922000943047a6f6e6504746573740004686f7374047a6f6e65047465737400000f000100001c20"
       "000f00050162047a6f6e6504746573740004686f7374047a6f6e65047465737400000f000100001c200012000a046d61696c047a"
       "6f6e65047465737400"_hex},
      {"A: wildcard owner, 10.0.0.1 before 192.0.2.10",
       name("a.zone.test"),
       sig(1, 2, 600, dns::dnskey::RSASHA256{}, 1, "zone.test"),
       rm::make_b(rm::A, {300, {ip4("192.0.2.10"), ip4("10.0.0.1")}}),
       "*.zone.test",
       "000108020000025865937d25656922000001047a6f6e65047465737400012a047a6f6e65047465737400000100010000025800040a"
       "000001012a047a6f6e6504746573740000010001000002580004c000020a"_hex},
      // Name order puts b.Y first; the RDATA bytes put a.z first.
      {"NS: Host.Zone.TEST with labels 2, names lower-cased, byte order not name order",
       name("Host.Zone.TEST"),
       sig(2, 2, 86400, dns::dnskey::RSASHA256{}, 7, "zone.test"),
       rm::make_b(rm::Ns, {300, {name("b.Y"), name("A.z")}}),
       "*.zone.test",
       "000208020001518065937d25656922000007047a6f6e65047465737400012a047a6f6e6504746573740000020001000151800005"
       "0161017a00012a047a6f6e65047465737400000200010001518000050162017900"_hex},
      // The set holds "AA" before "b"; the length bytes put "b" first.
      {"TXT: text bytes unchanged, byte order not set order",
       name("t.zone"),
       sig(16, 2, 60, dns::dnskey::RSASHA256{}, 9, "zone"),
       rm::make_b(rm::Txt, {300, {"b", "AA"}}),
       "t.zone",
       "001008020000003c65937d25656922000009047a6f6e65000174047a6f6e6500001000010000003c000201620174047a6f6e6500"
       "001000010000003c0003024141"_hex},
      {"DNSKEY: key bytes unchanged, owner lower-cased",
       name("Zone"),
       sig(48, 1, 3600, dns::dnskey::ECDSAP256SHA256{}, 5, "Zone"),
       rm::make_b(rm::Dnskey,
                  {300, {dns::dnskey::t{{flag::Zone, flag::Secure_entry_point}, dns::dnskey::ECDSAP256SHA256{},
                                        "KEYbytes"}}}),
       "zone",
       "00300d0100000e1065937d25656922000005047a6f6e6500047a6f6e65000030000100000e10000c0101030d4b45596279746573"_hex},
      // TTL 7200 from the RRSIG, not the SOA's minimum 3600.
      {"SOA: original TTL, both names lower-cased",
       name("Zone"),
       sig(6, 1, 7200, dns::dnskey::RSASHA256{}, 3, "Zone"),
       rm::make_b(rm::Soa, dns::soa::create(name("NS.Zone")).value()),
       "zone",
       "0006080100001c2065937d25656922000003047a6f6e6500047a6f6e65000006000100001c20002e026e73047a6f6e65000a686f"
       "73746d6173746572047a6f6e6500000000000001518000001c200036ee8000000e10"_hex},
      {"HTTPS: the target keeps its letters",
       name("Www.Zone.TEST"),
       sig(65, 3, 300, dns::dnskey::ECDSAP256SHA256{}, 11, "zone.test"),
       rm::make_b(rm::Https, {300, {dns::https::t{dns::svcb::t{1, name("CDN.Example.NET"), {dns::svcb::Alpn{{"h2"}}}}}}}),
       "www.zone.test",
       "00410d030000012c65937d2565692200000b047a6f6e6504746573740003777777047a6f6e65047465737400004100010000012c001a"
       "00010343444e074578616d706c65034e45540000010003026832"_hex},
      {"Unknown 65280: raw data with its own type number, 01 before 01 00",
       name("x"),
       sig(65280, 1, 5, dns::dnskey::RSASHA256{}, 4, ""),
       unknown(65280, 5, {"\x01\x00"s, "\x01"s}),
       "x",
       "ff0008010000000565937d2565692200000400017800ff00000100000005000101017800ff0000010000000500020100"_hex},
  };
  for (const auto& c : cases) {
    auto r = rm::prep_for_sig(c.owner, c.rrsig, c.set);
    // The error text is printed on failure, since a refusal here would otherwise hide its reason.
    ASSERT_TRUE(r) << c.what << ": " << r.error().text;
    EXPECT_EQ(dn::to_string(r->first), c.want_owner) << c.what;
    EXPECT_EQ(to_hex(r->second), to_hex(c.want)) << c.what;
  }
}

// Each refusal has its own text, so the text tells which check fired. The last three rows break
// two rules at once and so fix the order: labels count, type number, RRSIG, then the match with
// the set.
TEST(RrMapDnssec, RefusalsInOrderAfterTheDebugLine) {
  auto a = rm::make_b(rm::A, {300, {ip4("192.0.2.1")}});
  auto mx = rm::make_b(rm::Mx, {300, {dns::mx::t{1, name("m")}}});
  // A set whose type does match the covered type 46, to show that RRSIG sets are refused for what
  // they are and not through a mismatch.
  auto rrsigs = rm::make_b(rm::Rrsig, {300, {sig(1, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone")}});
  const std::string too_short = "rrsig_labels is greater than fqdn_labels: name is too short";
  struct tc {
    dn::t owner;
    dns::rrsig::t rrsig;
    rm::b set;
    std::string want;
  } cases[] = {
      {name("Host.Zone.TEST"), sig(1, 4, 1, dns::dnskey::RSASHA256{}, 1, "zone.test"), a, too_short},
      {name("h.zone"), sig(46, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), a, "RRSIG records are never signed"},
      {name("h.zone"), sig(46, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), rrsigs, "RRSIG records are never signed"},
      {name("h.zone"), sig(1, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), mx, "RRSIG type_covered does not match typ"},
      {name("h.zone"), sig(65280, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), unknown(65281, 1, {"x"}),
       "RRSIG type_covered does not match typ"},
      {name("h.zone"), sig(255, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), a,
       "reserved and supported RTYPE not Unknown"},
      {name("h.zone"), sig(70000, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), a, "RTYPE exceeds 16 bit"},
      // The labels check, then the type number, then RRSIG, then the key.
      {name("h.zone"), sig(255, 3, 1, dns::dnskey::RSASHA256{}, 1, "zone"), mx, too_short},
      {name("h.zone"), sig(70000, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), rrsigs, "RTYPE exceeds 16 bit"},
      {name("h.zone"), sig(46, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), mx, "RRSIG records are never signed"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so the count of one line below covers this call alone.
    test_support::log_capture log;
    auto r = rm::prep_for_sig(c.owner, c.rrsig, c.set);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().text, c.want);
    // The line shows the RRSIG prefix, written before any refusal.
    auto [buf, len] = dns::rrsig::prep_rrsig(c.rrsig);
    base::pretty::out dump;
    // Only the first len bytes are the prefix, so the buffer is cut there before it is dumped.
    base::hex::pp_dump(dump, std::string_view(buf).substr(0, static_cast<std::size_t>(len)));
    ASSERT_EQ(log.lines.size(), 1u) << c.want;
    EXPECT_EQ(log.lines[0], "dns DEBUG using rrsig " + fmt::to_string(dump));
  }
}

TEST(RrMapDnssec, RecordBytes) {
  // Descending set order, the given TTL (not the stored one), uncompressed
  // names, RDATA offset = owner length + 10.
  auto a = rm::make_b(rm::A, {300, {ip4("10.0.0.1"), ip4("192.0.2.10")}});
  // The first argument is the TTL to write: 5 appears in the bytes, not the stored 300. The owner
  // keeps its capital Z, 5a.
  auto recs = rm::encode_dnssec(5, name("Z"), a);
  ASSERT_EQ(recs.size(), 2u);
  // Three bytes of owner and ten of type, class, TTL and RDLENGTH put the RDATA at 13. Sorting by
  // RDATA needs this offset to skip the header.
  EXPECT_EQ(recs[0].first, 13);
  EXPECT_EQ(to_hex(recs[0].second), "01 5a 00 00 01 00 01 00 00 00 05 00 04 c0 00 02 0a");
  EXPECT_EQ(to_hex(recs[1].second), "01 5a 00 00 01 00 01 00 00 00 05 00 04 0a 00 00 01");

  // encode_dnssec lower-cases nothing itself; MX, the class and two equal
  // suffixes written out in full.
  auto mx = rm::make_b(rm::Mx, {1, {dns::mx::t{1, name("M.Z")}}});
  auto m = rm::encode_dnssec(2, name("Z"), mx, dns::class_::t::CHAOS);
  ASSERT_EQ(m.size(), 1u);
  // Class 00 03 and TTL 2 come from the arguments. The RDATA is 7 bytes, two of preference and
  // five of name, with the zone Z spelled out again instead of a pointer to the owner.
  EXPECT_EQ(to_hex(m[0].second), "01 5a 00 00 0f 00 03 00 00 00 02 00 07 00 01 01 4d 01 5a 00");
}

TEST(RrMapDnssec, RecordsOfAnySizeTheWireCarries) {
  // A TXT of n bytes has n + ceil(n / 255) bytes of RDATA; records of 4096
  // and 4097 bytes, a 5000-byte text, and the largest record: a 255-byte
  // owner with 65535 bytes of RDATA.
  std::string l63(63, 'a');
  // Three labels of 63 and one of 61: 3 * 64 + 62 + 1 = 255 bytes on the wire, the longest name
  // DNS allows.
  dn::t longest = name(l63 + "." + l63 + "." + l63 + "." + std::string(61, 'b'));
  struct tc {
    std::size_t text;
    dn::t owner;
    int rdata_off;
    std::size_t rdlen;
  } cases[] = {
      {4062, name("t.zone"), 18, 4078},
      {4063, name("t.zone"), 18, 4079},
      {5000, name("t.zone"), 18, 5020},
      {65279, longest, 265, 65535},
  };
  for (const auto& c : cases) {
    std::string text(c.text, 'x');
    auto recs = rm::encode_dnssec(1, c.owner, rm::make_b(rm::Txt, {1, {text}}));
    ASSERT_EQ(recs.size(), 1u) << c.text;
    const auto& [off, bytes] = recs[0];
    EXPECT_EQ(off, c.rdata_off) << c.text;
    // For 4062 bytes of text there are 16 length bytes: 4078 of RDATA and 18 before it make 4096.
    // With 65279 there are 256, which gives exactly 65535.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(off) + c.rdlen) << c.text;
    // RDLENGTH is the two bytes right before the RDATA.
    EXPECT_EQ(base::bytes::get_u16(bytes, off - 2), c.rdlen) << c.text;
    auto back = test_support::decode_rdata(dns::txt::decode_exn, bytes, off);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->first, text) << c.text;
  }

  // The 5000-byte text signs: the RRSIG prefix followed by its record.
  auto rrsig = sig(16, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone");
  auto big = rm::make_b(rm::Txt, {1, {std::string(5000, 'x')}});
  auto signed_big = rm::prep_for_sig(name("t.zone"), rrsig, big);
  ASSERT_TRUE(signed_big);
  auto [prefix, len] = dns::rrsig::prep_rrsig(rrsig);
  // The plain encoding can serve as the expected value because the names are already in lower
  // case, the TTL 1 is the RRSIG's original TTL, and a single record needs no sorting.
  EXPECT_EQ(signed_big->second,
            prefix.substr(0, static_cast<std::size_t>(len)) + rm::encode_dnssec(1, name("t.zone"), big).at(0).second);

  // RDATA beyond 65535 bytes has no RDLENGTH: refused, never cut short.
  EXPECT_THROW(rm::encode_dnssec(1, name("t.zone"), rm::make_b(rm::Txt, {1, {std::string(65280, 'x')}})),
               base::bytes::out_of_range);
}

TEST(RrMapDnssec, CanonicalForms) {
  // Compares through the printed form, which shows owner, TTL and data together, so a changed TTL
  // would fail as well as a changed name.
  auto lower = [](const rm::b& x) { return rm::text(name("o"), rm::canonical(x)); };
  // Names inside RDATA lower-cased; TTLs kept.
  EXPECT_EQ(lower(rm::make_b(rm::Mx, {7, {dns::mx::t{1, name("MAIL.Zone")}}})),
            rm::text(name("o"), rm::make_b(rm::Mx, {7, {dns::mx::t{1, name("mail.zone")}}})));
  EXPECT_EQ(lower(rm::make_b(rm::Cname, {7, name("A.B")})), rm::text(name("o"), rm::make_b(rm::Cname, {7, name("a.b")})));
  // Only the name server is given; the SOA's hostmaster is derived from it, and its letters must
  // be lowered too.
  auto soa = std::get<rm::binding<rm::kind::Soa>>(rm::canonical(rm::make_b(rm::Soa, dns::soa::create(name("NS.Zone")).value())));
  EXPECT_EQ(dn::to_string(soa.value.nameserver), "ns.zone");
  EXPECT_EQ(dn::to_string(soa.value.hostmaster), "hostmaster.zone");

  // Bytes of other types stay as stored.
  auto txt = rm::make_b(rm::Txt, {1, {"UPPER"}});
  // A TXT is data and not a name, so changing its letters would change what is signed.
  EXPECT_EQ(*std::get<rm::binding<rm::kind::Txt>>(rm::canonical(txt)).value.rrs.begin(), "UPPER");

  // Names that become equal collapse.
  auto ns = rm::canonical(rm::make_b(rm::Ns, {1, {name("A.zone"), name("a.Zone"), name("b.zone")}}));
  const auto& nss = std::get<rm::binding<rm::kind::Ns>>(ns).value.rrs;
  // A.zone and a.Zone both become a.zone, so three names leave two. Keeping both would sign the
  // same record twice.
  ASSERT_EQ(nss.size(), 2u);
  EXPECT_EQ(dn::to_string(*nss.begin()), "a.zone");
}

TEST(RrMapDnssec, CanonicalOrderAndEncodedName) {
  struct tc {
    // The literals carry the s suffix so that zero bytes inside them count as data.
    std::string r1;
    int off1;
    std::string r2;
    int off2;
    int want;
  } cases[] = {
      {"\x01"s, 0, "\x01\x00"s, 0, -1},  // a proper prefix first, before a zero byte
      {"\x01\x00"s, 0, "\x01"s, 0, 1},
      {"xx\x80"s, 2, "y\x7f"s, 1, 1},  // unsigned bytes
      {"ab"s, 1, "b"s, 0, 0},          // equal RDATA, owners ignored
      {"ab"s, 2, "b"s, 1, 0},          // two empty RDATA
      {"a"s, 1, "b\x00"s, 1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rm::canonical_order(c.r1, c.off1, c.r2, c.off2), c.want) << to_hex(c.r1) << " / " << to_hex(c.r2);

  // The root name is the single closing zero byte.
  EXPECT_EQ(to_hex(rm::canonical_encoded_name(dn::t{})), "00");
  EXPECT_EQ(to_hex(rm::canonical_encoded_name(name("A.b"))), "01 61 01 62 00");
}

}  // namespace
