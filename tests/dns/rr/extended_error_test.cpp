/*
 * Pins down extended DNS errors: a numeric code plus an optional text. The code table is checked
 * first, since printing, ordering and the payload format all build on the mapping between numbers
 * and named codes. Whether the text is absent or merely empty matters for printing and ordering,
 * but the payload cannot express the difference.
 */
#include "dns/rr/extended_error.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "support/hex.hpp"

namespace {

namespace ee = dns::extended_error;
using ee::info;

std::string text(const ee::t& v) { return base::pretty::to_string(v); }

TEST(ExtendedError, NumbersAndTexts) {
  struct tc {
    int n;
    std::string_view text;
  } cases[] = {
      {0, "other"},
      {1, "unsupported DNSKEY algorithm"},
      {2, "unsupported DS digest"},
      {3, "stale answer"},
      {4, "forged answer"},
      {5, "DNSSEC indeterminate"},
      {6, "DNSSEC bogus"},
      {7, "signature expired"},
      {8, "signature not yet valid"},
      {9, "DNSKEY missing"},
      {10, "RRSIGs missing"},
      {11, "no zone key bit set"},
      {12, "NSEC missing"},
      {13, "cached error"},
      {14, "not ready"},
      {15, "blocked"},
      {16, "censored"},
      {17, "filtered"},
      {18, "prohibited"},
      {19, "stale NXDOMAIN answer"},
      {20, "not authoritative"},
      {21, "not supported"},
      {22, "no reachable authority"},
      {23, "network error"},
      {24, "invalid data"},
      {25, "unknown (25)"},
      {-1, "unknown (-1)"},
      {65535, "unknown (65535)"},
  };
  // Named codes run from 0 to 24; 25 and -1 are the nearest numbers outside. An unknown number is
  // kept as it is, negative ones included, so converting back returns it.
  for (const auto& c : cases) {
    auto code = ee::of_int(c.n);
    EXPECT_EQ(std::holds_alternative<ee::Unknown>(code), c.n < 0 || c.n > 24) << c.n;
    EXPECT_EQ(ee::to_int(code), c.n);
    EXPECT_EQ(text({code, std::nullopt}), c.text);
  }
  // The loop ties numbers to texts only; these lines tie some of them to their enumerators.
  EXPECT_EQ(ee::of_int(15), ee::info_code{info::Blocked});
  EXPECT_EQ(ee::of_int(24), ee::info_code{info::Invalid_data});
  EXPECT_EQ(ee::of_int(99), ee::info_code{ee::Unknown{99}});
}

TEST(ExtendedError, PrintsTheExtraTextAfterOneSpace) {
  EXPECT_EQ(text({info::Blocked, "abc"}), "blocked abc");
  EXPECT_EQ(text({ee::Unknown{30}, "x y"}), "unknown (30) x y");
  // An empty text that is present still brings its separating space, while an absent one prints
  // none.
  EXPECT_EQ(text({info::Other, ""}), "other ");
}

// The code outweighs the text, so "zzz" under code 0 stays below code 15 without text. Under the
// same code an absent text comes before an empty one, and a prefix before the longer text.
TEST(ExtendedError, Compare) {
  // Each case is strictly below the next.
  const ee::t ordered[] = {
      {info::Other, "zzz"},
      {info::Blocked, std::nullopt},
      {info::Blocked, ""},
      {info::Blocked, "a"},
      {info::Blocked, "ab"},
      {info::Blocked, "b"},
      {info::Blocked, "\x80"},  // bytes compare unsigned
      {ee::Unknown{25}, std::nullopt},
      {ee::Unknown{70000}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(ordered); ++i)
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      // Requires the exact values -1, 0 and 1 and checks both directions, so the order is also
      // antisymmetric.
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(ee::compare(ordered[i], ordered[j]), want) << i << " vs " << j;
    }
  // Codes compare by number: an Unknown with a named code's number is equal to it.
  EXPECT_TRUE((ee::t{ee::Unknown{15}, "x"} == ee::t{info::Blocked, "x"}));
}

TEST(ExtendedError, Payload) {
  struct tc {
    ee::t v;
    std::string wire;
  } cases[] = {
      {{info::Blocked, "abc"}, "00 0f 61 62 63"_hex},
      {{info::Stale_answer, std::nullopt}, "00 03"_hex},
      {{ee::Unknown{300}, "\xff"}, "01 2c ff"_hex},
  };
  // The payload is the code in two bytes, high byte first, then the raw text: 300 is 01 2c. The
  // byte ff passes through, so the text need not be valid UTF-8.
  for (const auto& c : cases) {
    EXPECT_EQ(test_support::to_hex(ee::encode(c.v)), test_support::to_hex(c.wire));
    EXPECT_EQ(ee::decode(c.wire), c.v) << text(c.v);
  }
  // Exactly two bytes: no extra text; a present empty text encodes the same.
  EXPECT_FALSE(ee::decode("00 0f"_hex).extra_text.has_value());
  // The round trip is therefore not exact here: an empty text that is written reads back as
  // absent.
  EXPECT_EQ(ee::encode({info::Blocked, ""}), "00 0f"_hex);
  // The low 16 bits of the number go on the wire.
  EXPECT_EQ(ee::encode({ee::Unknown{0x11170}, std::nullopt}), "11 70"_hex);
  // The code needs two bytes; with fewer, decode throws rather than returning an error value.
  EXPECT_THROW((void)ee::decode("00"_hex), base::bytes::out_of_range);
  EXPECT_THROW((void)ee::decode(""), base::bytes::out_of_range);
}

}  // namespace
