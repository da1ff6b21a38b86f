/*
 * Feeds text to the command-line converters for keys, addresses and names, and compares the parsed
 * value, its printed form or the exact error text. The key tests build their input and the
 * expected algorithm refusal with the small helpers below, so a change of wording in the converter
 * has to be followed there. One table also searches each error for pieces of the secret, and the
 * last test runs the key converter as a CLI11 validator to see what reaches the user.
 */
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
std::string unknown_alg(std::string_view shown, std::string_view hint = "") {
  // The hint lands directly before "accepted", so a non-empty one has to bring its own trailing ";
  // ".
  return fmt::format("DNSKEY algorithm not implemented {} ({}accepted: SHA1, SHA224, SHA256, SHA384, SHA512)", shown,
                     hint);
}

std::string arg(std::string_view name, std::string_view alg = "SHA256") {
  return fmt::format("{}:{}:{}", name, alg, secret);
}

// The zone is what follows the last operation label, matched without regard to case:
// a._update.b._notify.zone.test gives zone.test, not b._notify.zone.test. With no such label the
// whole name is the zone, and with nothing after the label it is the root, which prints as an
// empty string.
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
    // An expected zone with a leading underscore marks the refused row: _updates is not an
    // operation label, so the whole name becomes the zone and fails the host-name check.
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

// The three zones fail for different reasons: an underscore, a name of digits only, and a label
// that starts with a hyphen.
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

// True when no 8-character piece of secret stands in text.
bool holds_no_piece(std::string_view text, std::string_view secret_text) {
  // Written as i + 8 <= size because size - 8 would wrap for a text shorter than 8, which has no
  // piece and yields true. A 44-character key gives 37 overlapping pieces to look for.
  for (std::size_t i = 0; i + 8 <= secret_text.size(); ++i)
    if (text.find(secret_text.substr(i, 8)) != std::string_view::npos) return false;
  return true;
}

// Each row puts the secret, or most of it, somewhere a user might by mistake, and names the whole
// error expected. Text in the algorithm's place is echoed only when it is a recognisable spelling
// of an algorithm; anything else, even the near miss SHA257, becomes "(hidden)".
TEST(DnsCliNamekey, ErrorsNeverShowTheKey) {
  // A 32-byte secret as tsig-keygen writes it.
  const std::string key = "BwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSY=";
  // Without its "=" the text has 43 characters, not a multiple of four, so it is invalid base64
  // while still giving the secret away.
  const std::string unpadded = key.substr(0, key.size() - 1);
  // Rows append the number of fields found; an empty text counts as one field. Base64 has no
  // colon, so a secret never adds fields of its own.
  const std::string fields = "invalid key: expected 3 fields NAME:ALG:SECRET separated by ':', found ";
  const std::string not_base64 = "invalid key: the secret (SECRET in NAME:ALG:SECRET) is not valid base64";
  const std::string n = "host1._update.example.com";
  struct {
    std::string text;
    std::string error;
  } cases[] = {
      {fmt::format("{}:{}", n, key), fields + "2"},
      {fmt::format("{}:SHA256:{}:x", n, key), fields + "4"},
      {key, fields + "1"},
      {"", fields + "1"},
      // The secret in the algorithm's place, whole or slightly damaged.
      {fmt::format("{}:{}:SHA256", n, key), unknown_alg("(hidden)")},
      {fmt::format("{}:{}:SHA256", n, unpadded), unknown_alg("(hidden)")},
      {fmt::format("{}:{}:SHA256", n, key.substr(1)), unknown_alg("(hidden)")},
      {fmt::format("{}:{}x:SHA256", n, key), unknown_alg("(hidden)")},
      {fmt::format("{}: {}:SHA256", n, key), unknown_alg("(hidden)")},
      {fmt::format("{}:{} :SHA256", n, key), unknown_alg("(hidden)")},
      {fmt::format("{}:{}\n:SHA256", n, key), unknown_alg("(hidden)")},
      {fmt::format("{}:{}:SHA256", n, key.substr(0, 10)), unknown_alg("(hidden)")},
      // BIND's order, ALG:NAME:SECRET: the name stands where the algorithm goes.
      {fmt::format("hmac-sha256:{}:{}", n, key), unknown_alg("(hidden)")},
      {fmt::format("{}::{}", n, key), unknown_alg("(hidden)")},
      // An algorithm's name in another spelling is shown, with how to write it.
      {fmt::format("{}:sha256:{}", n, key), unknown_alg("sha256", "write SHA256; ")},
      {fmt::format("{}:hmac-sha256:{}", n, key), unknown_alg("hmac-sha256", "write SHA256; ")},
      {fmt::format("{}:HMAC-SHA512:{}", n, key), unknown_alg("HMAC-SHA512", "write SHA512; ")},
      {fmt::format("{}:Sha1:{}", n, key), unknown_alg("Sha1", "write SHA1; ")},
      {fmt::format("{}:HMAC-MD5:{}", n, key), unknown_alg("HMAC-MD5", "HMAC-MD5 is not supported; ")},
      {fmt::format("{}:SHA257:{}", n, key), unknown_alg("(hidden)")},
      {fmt::format("{}:hmac-:{}", n, key), unknown_alg("(hidden)")},
      // The secret must be base64: damaged, or a name in its place.
      {fmt::format("{}:SHA256:{}", n, unpadded), not_base64},
      {fmt::format("{}:SHA256: {}", n, key), not_base64},
      {fmt::format("{}:SHA256:{}\n", n, key), not_base64},
      {fmt::format("{}:SHA256:{}!", n, key), not_base64},
      {fmt::format("{}:SHA256:{}", unpadded, n), not_base64},
      {fmt::format("{}:SHA256:host1.example.com", key.substr(0, 40)), not_base64},
      {fmt::format("k..zone:SHA256:{}", key), "invalid domain name"},
      {fmt::format("k._update.my_zone:SHA256:{}", key), "invalid host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = dns_cli::namekey_c.parse(c.text);
    // The error may be read only when parsing failed, so this has to be an ASSERT; it ends the
    // whole test, and later rows do not run.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
    // The comparison above would still pass if a piece of the key had been copied into the table's
    // expected text; this check would not.
    EXPECT_TRUE(holds_no_piece(r.error().text, key));
  }
  // Checked, not decoded: the key holds the text as given.
  auto ok = dns_cli::namekey_c.parse(fmt::format("{}:SHA256:{}", n, key));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->key.key, key);
}

TEST(DnsCliNamekey, PrinterShowsNoKeyMaterial) {
  // The two spaces after "flags" in the expected line are the empty flag list between its
  // separators. The key appears only through its tag, a 16-bit checksum.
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
  // Capitals are lowered and the explicit zero group is folded into the "::" when printed.
  auto v6 = dns_cli::ip_c.parse("2001:DB8::0:1");
  ASSERT_TRUE(v6);
  EXPECT_EQ(pretty_ip(*v6), "2001:db8::1");
  // Three parts fit neither address family, so the error carries both refusals, IPv4 first, joined
  // by a newline.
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
    // This braced list compiles only while both converters have the same type, since its pairs
    // must all be of one type.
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
  // The secret stands in the algorithm's place, so a message that echoed its input would show it.
  // CLI11 expects this vector in reverse order, which makes no difference with one argument.
  std::vector<std::string> argv{fmt::format("k._update.zone.test:{}:SHA256", secret)};
  try {
    app.parse(argv);
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // cannot swallow it.
    FAIL() << "accepted";
  } catch (const CLI::ParseError& e) {
    // CLI11 puts the option's name in front of the validator's text; nothing else may be added.
    EXPECT_EQ(std::string(e.what()), "KEY: " + unknown_alg("(hidden)"));
  }
  CLI::App ok{"t"};
  ok.add_option("KEY", key)->required()->check(dns_cli::validator(dns_cli::namekey_c));
  std::vector<std::string> good{arg("k._update.zone.test")};
  EXPECT_NO_THROW(ok.parse(good));
  EXPECT_EQ(key, arg("k._update.zone.test"));  // the text is kept for conversion after parsing
}

}  // namespace
