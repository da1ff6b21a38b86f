/*
 * Pins the conversions between numbers and the class, opcode and rcode values, their texts and
 * their order, then the small core helpers for comparing, guarding and converting times. A number
 * that stands for no value comes back as an error whose text names that number.
 */
#include <gtest/gtest.h>

#include "dns/class.hpp"
#include "dns/core.hpp"
#include "dns/opcode.hpp"
#include "dns/rcode.hpp"

namespace {

// std::get throws on another alternative, so the kind of error is checked along with its text.
template <typename M>
std::string err_text(const dns::result<M>& r) {
  return std::get<dns::Not_implemented>(r.error()).text;
}

TEST(Codes, OfIntUnknownNumbersGiveTheirTexts) {
  // The texts give the number in hex, each kind in its own form: class 256 is a bare 100, opcode
  // 15 is 0xF and rcode 11 is padded to 0x000B.
  struct tc {
    std::string got, want;
  } cases[] = {
      {err_text(dns::class_::of_int(2)), "class 2"},
      {err_text(dns::class_::of_int(256)), "class 100"},
      {err_text(dns::opcode::of_int(3)), "opcode 0x3"},
      {err_text(dns::opcode::of_int(15)), "opcode 0xF"},
      {err_text(dns::rcode::of_int(11)), "rcode 0x000B"},
      {err_text(dns::rcode::of_int(4095)), "rcode 0x0FFF"},
      {err_text(dns::rcode::of_int(24)), "rcode 0x0018"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // The second argument is an offset that comes back in the error.
  EXPECT_EQ(std::get<dns::Not_implemented>(dns::rcode::of_int(-1, 9).error()).off, 9);
}

TEST(Codes, RoundTripEveryValue) {
  // Runs over the 12 bits of an extended rcode, with -1 below them. Refused numbers are skipped,
  // so the fixed values after the loop are what proves that some are accepted.
  for (int n = -1; n < 4096; ++n) {
    if (auto c = dns::class_::of_int(n)) {
      EXPECT_EQ(dns::class_::to_int(*c), n);
    }
    if (auto o = dns::opcode::of_int(n)) {
      EXPECT_EQ(dns::opcode::to_int(*o), n);
    }
    if (auto r = dns::rcode::of_int(n)) {
      EXPECT_EQ(dns::rcode::to_int(*r), n);
    }
  }
  EXPECT_EQ(dns::class_::of_int(254).value(), dns::class_::t::NONE);
  EXPECT_EQ(dns::class_::of_int(255).value(), dns::class_::t::ANY_CLASS);
  EXPECT_EQ(dns::opcode::of_int(4).value(), dns::opcode::t::Notify);
  EXPECT_EQ(dns::rcode::of_int(16).value(), dns::rcode::t::BadVersOrSig);
  EXPECT_EQ(dns::rcode::of_int(23).value(), dns::rcode::t::BadCookie);
}

TEST(Codes, TextsAndOrder) {
  EXPECT_EQ(fmt::format("{}", dns::rcode::t::NXDomain), "no such domain");
  EXPECT_EQ(fmt::format("{}", dns::opcode::t::Update), "Update");
  EXPECT_EQ(fmt::format("{}", dns::class_::t::ANY_CLASS), "ANY_CLASS");
  EXPECT_EQ(dns::rcode::to_string(dns::rcode::t::BadKey), "bad TSIG key");
  EXPECT_LT(dns::rcode::compare(dns::rcode::t::NotZone, dns::rcode::t::BadVersOrSig), 0);
  EXPECT_GT(dns::opcode::compare(dns::opcode::t::Update, dns::opcode::t::Notify), 0);
  EXPECT_EQ(dns::class_::compare(dns::class_::t::IN, dns::class_::t::IN), 0);
}

TEST(Helpers, ChainOptGuard) {
  // The first result decides unless it is 0; then the second one does.
  EXPECT_EQ(dns::chain_compare(0, -1), -1);
  EXPECT_EQ(dns::chain_compare(2, -1), 2);
  int calls = 0;
  auto eq = [&](int a, int b) { ++calls; return a == b; };
  EXPECT_TRUE(dns::opt_eq(eq, std::optional<int>{}, std::optional<int>{}));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(dns::opt_eq(eq, std::optional<int>{1}, std::optional<int>{}));
  EXPECT_TRUE(dns::opt_eq(eq, std::optional<int>{1}, std::optional<int>{1}));
  // Only the pair with two values reached eq: a missing value on one side or both is settled
  // without a call.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(dns::guard(true, 5).has_value());
  EXPECT_EQ(dns::guard(false, 5).error(), 5);
}

TEST(Helpers, TimeConversionsAtTheirLimits) {
  using base::ptime::to_rfc3339;
  struct tc {
    std::int64_t secs;
    std::string want;  // RFC 3339 text, or the error text
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {253'402'300'799, "9999-12-31T23:59:59Z"},
      {-62'167'219'200, "0000-01-01T00:00:00Z"},
      {-86'400, "1969-12-31T00:00:00Z"},
      {253'402'300'800, "span does not fit into timestamp 253402300800"},
      {-62'167'219'201, "timestamp does not fit -62167219201"},
      {-1, "timestamp does not fit -1"},
  };
  // An accepted count must print as its date and convert back to itself; a refused one must be
  // Malformed at the offset 3 passed in.
  for (const auto& c : cases) {
    auto r = dns::of_int64(c.secs, 3);
    if (r) {
      EXPECT_EQ(to_rfc3339(*r), c.want);
      EXPECT_EQ(dns::to_int64(*r), c.secs);
    } else {
      EXPECT_EQ(r.error(), dns::decode_err(dns::Malformed{3, c.want}));
    }
  }
  // Minus one day plus a day less half a second is -0.5 s, which rounds down to -1, not towards 0.
  EXPECT_EQ(dns::span_to_int64(base::ptime::span{-1, base::ptime::ps_per_day / 2 * 2 - base::ptime::ps_per_s / 2}),
            -1);
  // The largest whole day count whose seconds fit: 2^63 - 1 divided by 86400 is a little over
  // 106751991167300, so one more day overflows.
  EXPECT_EQ(dns::span_to_int64(base::ptime::span{106'751'991'167'300, 0}), 106'751'991'167'300 * 86'400);
  EXPECT_EQ(dns::span_to_int64(base::ptime::span{106'751'991'167'301, 0}), std::nullopt);
  EXPECT_EQ(dns::span_to_int64(base::ptime::span{-106'751'991'167'301, 0}), std::nullopt);
}

}  // namespace
