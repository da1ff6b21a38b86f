// Calendar time: spans and time points with picosecond resolution.
//
// A span is a signed number of days plus picoseconds within the day
// (0 <= ps < 86 400 * 10^12).  A time point is a span since
// 1970-01-01T00:00:00Z lying within 0000-01-01T00:00:00Z ..
// 9999-12-31T23:59:59.999999999999Z.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "base/pretty.hpp"

namespace base::ptime {

inline constexpr std::int64_t ps_per_s = 1'000'000'000'000;
inline constexpr std::int64_t ps_per_day = 86'400 * ps_per_s;
inline constexpr std::int64_t min_day = -719'528;    // 0000-01-01
inline constexpr std::int64_t max_day = 2'932'896;   // 9999-12-31

struct span {
  std::int64_t days = 0;
  std::int64_t ps = 0;

  // None unless 0 <= ps < ps_per_day.
  static std::optional<span> of_d_ps(std::int64_t d, std::int64_t ps);
  static span of_int_s(std::int64_t s);  // whole seconds, any sign
  friend auto operator<=>(const span&, const span&) = default;
};

span add(const span& a, const span& b);
span sub(const span& a, const span& b);
span abs(const span& a);

class t {
 public:
  // None unless the span lies within the representable years 0000 to 9999.
  static std::optional<t> of_span(const span& s);
  static t epoch() { return t{}; }
  const span& to_span() const { return s_; }
  friend auto operator<=>(const t&, const t&) = default;

 private:
  span s_;
};

std::optional<t> add_span(const t& x, const span& d);
span diff(const t& a, const t& b);  // a - b

// From a calendar date and time of day (UTC); none when out of range or invalid.
std::optional<t> of_date_time(int year, int month, int day, int hh, int mm, int ss);

// RFC 3339, e.g. "2023-11-14T22:13:20Z".  tz_offset_s is the local offset
// from UTC in seconds; none is the unknown offset, written "-00:00".
// frac gives the number of fractional-second digits (0 to 12).
std::string to_rfc3339(const t& x, std::optional<int> tz_offset_s = 0, int frac = 0);

// "1d 2h 3min 4s"-style rendering of a span.
void pp_span(pretty::out& o, const span& s);
void pp(pretty::out& o, const t& x);  // RFC 3339 in UTC

}  // namespace base::ptime
