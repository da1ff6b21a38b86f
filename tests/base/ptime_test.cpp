/*
 * Pins the RFC 3339 text, calendar checks and range limits of times, and the short text of spans.
 * A span is a day count plus picoseconds within the day; a time is built from one or from a date.
 */
#include "base/ptime.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace base::ptime;

TEST(Ptime, Rfc3339AndCalendar) {
  auto t = of_date_time(2024, 1, 2, 3, 4, 5).value();
  EXPECT_EQ(to_rfc3339(t), "2024-01-02T03:04:05Z");
  EXPECT_EQ(to_rfc3339(t, std::nullopt), "2024-01-02T03:04:05-00:00");
  EXPECT_EQ(to_rfc3339(t, 3600), "2024-01-02T04:04:05+01:00");
  // The offset is in seconds: -5400 is -1 h 30 min, so 03:04:05 shows as 01:34:05.
  EXPECT_EQ(to_rfc3339(t, -5400), "2024-01-02T01:34:05-01:30");
  // The last argument asks for three digits of the second's fraction.
  EXPECT_EQ(to_rfc3339(*add_span(t, span{0, ps_per_s / 2}), 0, 3), "2024-01-02T03:04:05.500Z");
  EXPECT_FALSE(of_date_time(2023, 2, 29, 0, 0, 0));
  EXPECT_TRUE(of_date_time(2000, 2, 29, 0, 0, 0));
  EXPECT_EQ(to_rfc3339(*t::of_span(span{max_day, ps_per_day - 1})), "9999-12-31T23:59:59Z");
  EXPECT_FALSE(t::of_span(span{max_day + 1, 0}));
  EXPECT_EQ(to_rfc3339(*t::of_span(span{min_day, 0})), "0000-01-01T00:00:00Z");
  // One picosecond before the earliest time, written as the end of the day before.
  EXPECT_FALSE(t::of_span(span{min_day - 1, ps_per_day - 1}));
}

TEST(Ptime, SpanPrinter) {
  auto text = [](span s) { return base::pretty::to_string(pp_span, s); };
  EXPECT_EQ(text(span::of_int_s(300)), "5min");
  EXPECT_EQ(text(span::of_int_s(0)), "0s");
  EXPECT_EQ(text(span::of_int_s(90061)), "1d 1h 1min 1s");
  EXPECT_EQ(text(span::of_int_s(-1)), "-1s");
  EXPECT_EQ(text(span::of_int_s(-86400)), "-1d");
  // Extreme day counts print without overflowing.
  EXPECT_EQ(text(span{std::numeric_limits<std::int64_t>::min(), 0}), "-9223372036854775808d");
  EXPECT_EQ(text(span{std::numeric_limits<std::int64_t>::max(), 0}), "9223372036854775807d");
}

}  // namespace
