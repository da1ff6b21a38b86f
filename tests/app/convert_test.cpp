#include "app/dns_cli/convert.hpp"

#include <CLI/CLI.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace dn = base::domain_name;

std::string pretty_ip(const base::ip::t& a) { return base::pretty::to_string(dns_cli::ip_c.print, a); }

// "secretsecretsecret" in base64.
constexpr std::string_view secret = "c2VjcmV0c2VjcmV0c2VjcmV0";

// The converter's text for an algorithm it refuses, shown as given.
std::string unknown_alg(std::string_view shown) {
  return fmt::format("DNSKEY algorithm not implemented {} (accepted: SHA1, SHA224, SHA256, SHA384, SHA512)", shown);
}

std::string arg(std::string_view name, std::string_view alg = "SHA256") {
  return fmt::format("{}:{}:{}", name, alg, secret);
}

TEST(DnsCliNamekey, ZoneFollowsRightmostOperationLabel) {
  struct {
    const char* key_name;
    const char* zone;
  } cases[] = {
      {"mykey._update.zone.test", "zone.test"},
      {"mykey._UPDATE.zone.test", "zone.test"},
      {"k._Transfer.zone.test", "zone.test"},
      {"k._notify.zone.test", "zone.test"},
      {"host.zone.test", "host.zone.test"},
      {"a._update.b._notify.zone.test", "zone.test"},
      {"_update.example", "example"},
      {"key._update", ""},
      {"key._update.zone.test.", "zone.test"},
      {"_updates.zone.test", "_updates.zone.test"},  // refused below: not an operation label
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_name);
    auto r = dns_cli::namekey_c.parse(arg(c.key_name));
    if (std::string_view(c.zone).starts_with("_")) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, "invalid host name");
      continue;
    }
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(dn::to_string(r->zone), c.zone);
    EXPECT_TRUE(dn::same_bytes(r->key_name, *dn::of_string(c.key_name)));  // letter case kept
    EXPECT_TRUE(std::holds_alternative<dns::dnskey::SHA256>(r->key.algorithm));
    EXPECT_EQ(r->key.key, secret);
    EXPECT_TRUE(r->key.flags.empty());
  }
}

TEST(DnsCliNamekey, ZoneMustBeHostName) {
  for (const char* name : {"key._update.my_zone.example", "key._update.10", "key._update.-a.example"}) {
    SCOPED_TRACE(name);
    auto r = dns_cli::namekey_c.parse(arg(name));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "invalid host name");
  }
  // The key name itself needs no host-name check, only its zone.
  EXPECT_TRUE(dns_cli::namekey_c.parse(arg("my_key._update.zone.test")));
}

TEST(DnsCliNamekey, KeyTextIsNotCheckedHere) {
  auto r = dns_cli::namekey_c.parse("k._update.zone.test:SHA1:not base64!");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key.key, "not base64!");
}

TEST(DnsCliNamekey, ErrorsNeverShowTheKey) {
  struct {
    std::string text;
    std::string error;
  } cases[] = {
      {fmt::format("k._update.zone.test:{}", secret),
       "invalid DNSKEY string: expected 2 parts separated by ':', found 1"},
      {fmt::format("k._update.zone.test:SHA256:{}:x", secret),
       "invalid DNSKEY string: expected 2 parts separated by ':', found 3"},
      // Algorithm and key swapped: the parser would quote the key as the algorithm.
      {fmt::format("k._update.zone.test:{}:SHA256", secret), unknown_alg("(hidden)")},
      // Any other algorithm text is shown, so the user sees what was refused;
      // valid base64 could be a secret and is hidden even when short.
      {fmt::format("k._update.zone.test:sha256:{}", secret), unknown_alg("sha256")},
      {fmt::format("k._update.zone.test:hmac-sha256:{}", secret), unknown_alg("hmac-sha256")},
      {"k._update.zone.test:SHA257:abc", unknown_alg("SHA257")},
      {"k._update.zone.test:x:abc", unknown_alg("x")},
      {fmt::format("k._update.zone.test:sha1:{}", secret), unknown_alg("(hidden)")},
      {fmt::format("k._update.zone.test::{}", secret), unknown_alg("")},
      {fmt::format("k..zone:SHA256:{}", secret), "invalid domain name"},
      {fmt::format("k._update.my_zone:SHA256:{}", secret), "invalid host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = dns_cli::namekey_c.parse(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_EQ(r.error().text.find(secret), std::string::npos);
  }
}

TEST(DnsCliNamekey, PrinterShowsNoKeyMaterial) {
  auto r = dns_cli::namekey_c.parse(arg("mykey._update.zone.test"));
  ASSERT_TRUE(r);
  base::pretty::out o;
  dns_cli::namekey_c.print(o, *r);
  // Key tag 23890 as dnspython computes it for flags 0, protocol 3, algorithm 163 and this key.
  EXPECT_EQ(fmt::to_string(o), "key name mykey._update.zone.test zone zone.test dnskey DNSKEY flags  algo SHA256 key_tag 23890");
}

TEST(DnsCliConverters, IpAndNames) {
  auto v4 = dns_cli::ip_c.parse("192.0.2.1");
  ASSERT_TRUE(v4);
  EXPECT_EQ(pretty_ip(*v4), "192.0.2.1");
  auto v6 = dns_cli::ip_c.parse("2001:DB8::0:1");
  ASSERT_TRUE(v6);
  EXPECT_EQ(pretty_ip(*v6), "2001:db8::1");
  auto bad = dns_cli::ip_c.parse("192.0.2");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "not an IPv4 address: invalid IPv4 address 192.0.2\nnot an IPv6 address: invalid IPv6 address 192.0.2");

  struct {
    const char* text;
    const char* name_c;         // printed value or error of name_c
    const char* domain_name_c;  // of domain_name_c
  } cases[] = {
      {"www.Example.com.", "www.Example.com", "www.Example.com"},
      {".", "", ""},
      {"", "", ""},
      {"_srv.example", "invalid host name", "_srv.example"},
      {"a..b", "invalid domain name", "invalid domain name"},
      {"1.2.3.4", "invalid host name", "1.2.3.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (auto [conv, want] : {std::pair{dns_cli::name_c, c.name_c}, std::pair{dns_cli::domain_name_c, c.domain_name_c}}) {
      auto r = conv.parse(c.text);
      std::string got = r ? base::pretty::to_string(conv.print, *r) : r.error().text;
      EXPECT_EQ(got, want);
    }
  }
}

TEST(DnsCliConverters, Cli11ValidatorReportsOnlyTheConverterText) {
  CLI::App app{"t"};
  std::string key;
  app.add_option("KEY", key)->required()->check(dns_cli::validator(dns_cli::namekey_c));
  std::vector<std::string> argv{fmt::format("k._update.zone.test:{}:SHA256", secret)};
  try {
    app.parse(argv);
    FAIL() << "accepted";
  } catch (const CLI::ParseError& e) {
    EXPECT_EQ(std::string(e.what()), "KEY: " + unknown_alg("(hidden)"));
  }
  CLI::App ok{"t"};
  ok.add_option("KEY", key)->required()->check(dns_cli::validator(dns_cli::namekey_c));
  std::vector<std::string> good{arg("k._update.zone.test")};
  EXPECT_NO_THROW(ok.parse(good));
  EXPECT_EQ(key, arg("k._update.zone.test"));  // the text is kept for conversion after parsing
}

}  // namespace
