#include <gtest/gtest.h>

#include "dns/core.hpp"
#include "dns/rr_map.hpp"
#include "support/hex.hpp"
#include "support/log_capture.hpp"

using namespace std::string_literals;

namespace {

namespace rm = dns::rr_map;
namespace dn = base::domain_name;
using test_support::to_hex;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }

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

TEST(RrMapDnssec, SigningInputMatchesThePeer) {
  // dnspython's RRSIG signature data for the same sets and RRSIGs.
  struct tc {
    std::string what;
    dn::t owner;
    dns::rrsig::t rrsig;
    rm::b set;
    std::string_view want_owner;
    std::string want;
  } cases[] = {
      {"MX, names lower-cased, sorted by RDATA",
       name("Host.Zone.TEST"),
       sig(15, 3, 7200, dns::dnskey::ECDSAP256SHA256{}, 2371, "Zone.TEST"),
       rm::make_b(rm::Mx, {3600, {dns::mx::t{10, name("MAIL.Zone.TEST")}, dns::mx::t{5, name("b.zone.test")}}}),
       "host.zone.test",
       "000f0d0300001c2065937d25656922000943047a6f6e6504746573740004686f7374047a6f6e65047465737400000f000100001c20"
       "000f00050162047a6f6e6504746573740004686f7374047a6f6e65047465737400000f000100001c200012000a046d61696c047a"
       "6f6e65047465737400"_hex},
      {"A, wildcard owner, 10.0.0.1 before 192.0.2.10",
       name("a.zone.test"),
       sig(1, 2, 600, dns::dnskey::RSASHA256{}, 1, "zone.test"),
       rm::make_b(rm::A, {300, {ip4("192.0.2.10"), ip4("10.0.0.1")}}),
       "*.zone.test",
       "000108020000025865937d25656922000001047a6f6e65047465737400012a047a6f6e65047465737400000100010000025800040a"
       "000001012a047a6f6e6504746573740000010001000002580004c000020a"_hex},
  };
  for (const auto& c : cases) {
    auto r = rm::prep_for_sig(c.owner, c.rrsig, c.set);
    ASSERT_TRUE(r) << c.what << ": " << r.error().text;
    EXPECT_EQ(dn::to_string(r->first), c.want_owner) << c.what;
    EXPECT_EQ(to_hex(r->second), to_hex(c.want)) << c.what;
  }
}

TEST(RrMapDnssec, Refusals) {
  auto a = rm::make_b(rm::A, {300, {ip4("192.0.2.1")}});
  auto mx = rm::make_b(rm::Mx, {300, {dns::mx::t{1, name("m")}}});
  struct tc {
    dn::t owner;
    dns::rrsig::t rrsig;
    rm::b set;
    std::string want;
  } cases[] = {
      {name("Host.Zone.TEST"), sig(1, 4, 1, dns::dnskey::RSASHA256{}, 1, "zone.test"), a,
       "rrsig_labels is greater than fqdn_labels: name is too short"},
      {name("h.zone"), sig(46, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), a, "RRSIG records are never signed"},
      {name("h.zone"), sig(1, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), mx, "RRSIG type_covered does not match typ"},
      {name("h.zone"), sig(255, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), a,
       "reserved and supported RTYPE not Unknown"},
      // The labels check comes first.
      {name("h.zone"), sig(46, 3, 1, dns::dnskey::RSASHA256{}, 1, "zone"), a,
       "rrsig_labels is greater than fqdn_labels: name is too short"},
  };
  for (const auto& c : cases) {
    test_support::log_capture log;
    auto r = rm::prep_for_sig(c.owner, c.rrsig, c.set);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().text, c.want);
    ASSERT_EQ(log.lines.size(), 1u) << "the RRSIG prefix is logged before any refusal";
    EXPECT_TRUE(log.lines[0].starts_with("dns DEBUG using rrsig 0000  ")) << log.lines[0];
  }
}

TEST(RrMapDnssec, RecordBytesAndCanonicalForms) {
  // The SOA is signed with the given TTL, not its minimum; TXT bytes stay.
  auto soa = rm::make_b(rm::Soa, dns::soa::create(name("NS.Zone")).value());
  auto recs = rm::encode_dnssec(7200, name("Zone"), rm::canonical(soa));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].first, 16);
  EXPECT_EQ(to_hex(recs[0].second.substr(0, 16)), "04 5a 6f 6e 65 00 00 06 00 01 00 00 1c 20 00 2e");
  EXPECT_EQ(recs[0].second.substr(16, 9), "\x02ns\x04zone\x00"s);

  auto txt = rm::make_b(rm::Txt, {1, {"UPPER"}});
  EXPECT_TRUE(rm::equalb(rm::canonical(txt), txt));
  EXPECT_EQ(std::get<rm::binding<rm::kind::Txt>>(rm::canonical(txt)).value.rrs.begin()->compare("UPPER"), 0);
  // Names that become equal collapse.
  auto ns = rm::canonical(rm::make_b(rm::Ns, {1, {name("A.zone"), name("b.zone")}}));
  EXPECT_EQ(std::get<rm::binding<rm::kind::Ns>>(ns).value.rrs.size(), 2u);
  EXPECT_EQ(dn::to_string(*std::get<rm::binding<rm::kind::Ns>>(ns).value.rrs.begin()), "a.zone");

  // Unknown types sign their raw data with their own type number.
  auto u = rm::make_b(rm::Unknown(rm::I::of_int(99).value()), {5, {"\x01\x02"}});
  auto ur = rm::encode_dnssec(5, dn::t{}, u);
  EXPECT_EQ(to_hex(ur.at(0).second), "00 00 63 00 01 00 00 00 05 00 02 01 02");

  // A record far beyond 4096 bytes still gives its bytes.
  auto big = rm::make_b(rm::Txt, {1, {std::string(5000, 'x')}});
  auto signed_big = rm::prep_for_sig(name("t.zone"), sig(16, 2, 1, dns::dnskey::RSASHA256{}, 1, "zone"), big);
  ASSERT_TRUE(signed_big);
  EXPECT_GT(signed_big->second.size(), 5000u);

  EXPECT_EQ(rm::canonical_order("\x01"s, 0, "\x01\x00"s, 0), -1);
  EXPECT_EQ(rm::canonical_order("\x01\x00"s, 0, "\x01"s, 0), 1);
  EXPECT_EQ(rm::canonical_order("xx\x80"s, 2, "y\x7f"s, 1), 1);
  EXPECT_EQ(rm::canonical_order("ab"s, 1, "b"s, 0), 0);

  EXPECT_EQ(to_hex(rm::canonical_encoded_name(dn::t{})), "00");
  EXPECT_EQ(to_hex(rm::canonical_encoded_name(name("A.b"))), "01 61 01 62 00");
}

}  // namespace
