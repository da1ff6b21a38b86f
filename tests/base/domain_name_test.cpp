/*
 * Pins down how domain names are parsed, printed, ordered and checked. Text becomes a dn::t
 * through of_string, either directly or by way of name(). A name keeps the letter case it was
 * written in, while comparison and the subdomain test ignore it. host() is a second, stricter
 * check on a name already parsed.
 */
#include "base/domain_name.hpp"

#include <gtest/gtest.h>

namespace dn = base::domain_name;

namespace {

// Only for text that is known to parse; cases with bad input call of_string themselves to see the
// error.
dn::t name(std::string_view s) { return dn::of_string(s).value(); }

// Empty text and a single dot both mean the root. One trailing dot is dropped, but a second one
// leaves an empty label and is refused.
TEST(DomainName, ParsesAndPrints) {
  struct tc {
    std::string_view text;
    bool ok;
    std::string_view printed;
  } cases[] = {
      {"", true, ""},
      {".", true, ""},
      {"ns1.zone.test", true, "ns1.zone.test"},
      {"ns1.zone.test.", true, "ns1.zone.test"},
      {"Mixed.Case", true, "Mixed.Case"},
      {"a..b", false, ""},
      {".a", false, ""},
      {"a.b..", false, ""},
  };
  for (const auto& c : cases) {
    auto r = dn::of_string(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(dn::to_string(*r), c.printed);
    } else {
      EXPECT_EQ(r.error().text, "invalid domain name");
    }
  }
}

TEST(DomainName, LabelAndNameLengthLimits) {
  EXPECT_TRUE(dn::of_string(std::string(63, 'a')).has_value());
  EXPECT_FALSE(dn::of_string(std::string(64, 'a')).has_value());
  // Four labels of 63 bytes and one of 1: 4*64 + 2 + 1 = 259 > 255.
  std::string l(63, 'a');
  std::string max = l + "." + l + "." + l + "." + std::string(61, 'b');  // 64*3 + 62 + 1 = 255
  // Each label costs one length byte, and the root adds one at the end. One more letter makes 256
  // bytes while its label has just 62, so it is the name limit that refuses it.
  EXPECT_EQ(name(max).wire_size(), 255u);
  EXPECT_FALSE(dn::of_string(max + "c").has_value());
}

TEST(DomainName, OrderIsFromTheRightAndIgnoresCase) {
  EXPECT_EQ(name("ZONE.test"), name("zone.TEST"));
  EXPECT_EQ(dn::compare(name("b.a"), name("a.b")), -1);  // "a" < "b" at the top level
  // When one name runs out of labels, the shorter one sorts first.
  EXPECT_EQ(dn::compare(name("zone.test"), name("a.zone.test")), -1);
  EXPECT_EQ(dn::compare(name(""), name("test")), -1);
  EXPECT_EQ(dn::compare(name("a.test"), name("B.test")), -1);
  // Byte-wise after lower-casing: '_' (0x5f) sorts before 'a' but after 'Z' lowered.
  EXPECT_EQ(dn::compare(name("_x.test"), name("a.test")), -1);
}

TEST(DomainName, LabelsParentCanonicalSubdomain) {
  auto n = name("Ns1.Zone.test");
  ASSERT_EQ(n.count_labels(), 3u);
  EXPECT_EQ(n.label(0), "Ns1");
  EXPECT_EQ(n.label(2), "test");
  EXPECT_EQ(dn::to_string(n.parent()), "Zone.test");
  // The root is its own parent, so a loop that climbs with parent() has to stop on is_root().
  EXPECT_TRUE(dn::t{}.parent().is_root());
  EXPECT_EQ(dn::to_string(dn::canonical(n)), "ns1.zone.test");
  EXPECT_EQ(dn::to_string(n.prepend_label("x")), "x.Ns1.Zone.test");
  EXPECT_TRUE(dn::is_subdomain(n, name("zone.TEST")));
  EXPECT_TRUE(dn::is_subdomain(n, n));
  EXPECT_TRUE(dn::is_subdomain(n, dn::t{}));
  EXPECT_FALSE(dn::is_subdomain(name("zone.test"), n));
  // Whole labels are compared: xzone.test ends in the same letters as zone.test but is not below
  // it.
  EXPECT_FALSE(dn::is_subdomain(name("xzone.test"), name("zone.test")));
}

// Digits alone are refused in the last label, so a.123 fails while x.9a passes. The root counts as
// a host name.
TEST(DomainName, HostCheck) {
  struct tc {
    std::string_view text;
    bool host;
  } cases[] = {
      {"", true},           {"a-1.zone.test", true}, {"ZONE.TEST", true},   {"x.9a", true},
      {"_update.zone.test", false}, {"-a.zone.test", false}, {"a-.zone.test", false},
      {"a.123", false},     {"a b.test", false},
  };
  for (const auto& c : cases) {
    auto r = dn::host(name(c.text));
    EXPECT_EQ(r.has_value(), c.host) << c.text;
    if (!c.host) {
      EXPECT_EQ(r.error().text, "invalid host name");
    }
  }
}

}  // namespace
