/*
 * Does calendar arithmetic on pairs of whole days and picoseconds within the day. Sums and
 * differences pass through normalise, which restores 0 <= ps < ps_per_day, so a negative span has
 * negative days and a non-negative ps. Time points are made through t::of_span, which enforces the
 * year range. Calendar dates become day numbers on input and are recovered from them for printing.
 */
#include "base/ptime.hpp"

#include <fmt/format.h>

namespace base::ptime {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March, so a leap day falls at the end of its year. For 1970-01-01, y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // Subtracting 399 first makes the truncating division round down for negative y, which keeps yoe
  // within 0 to 399. January of year 0 needs this, as y is then -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = y - era * 400;
  const auto doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const auto doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct civil {
  std::int64_t y;
  int m, d;
};

civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = z - era * 146097;
  // The corrections take out the leap days passed so far; without them the last day of a 400-year
  // era (doe 146096) would give year 400 instead of 399.
  const auto yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const auto doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const auto mp = (5 * doy + 2) / 153;
  const auto d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the previous March-based year, so one is added back.
  return {yoe + era * 400 + (m <= 2), m, d};
}

span normalise(std::int64_t d, std::int64_t ps) {
  d += ps / ps_per_day;
  ps %= ps_per_day;
  // The remainder takes the sign of ps, so a negative one borrows a day: -1 s becomes days -1 and
  // ps 86399 * 10^12.
  if (ps < 0) {
    ps += ps_per_day;
    d -= 1;
  }
  return {d, ps};
}

}  // namespace

std::optional<span> span::of_d_ps(std::int64_t d, std::int64_t ps) {
  if (ps < 0 || ps >= ps_per_day) return std::nullopt;
  return span{d, ps};
}

span span::of_int_s(std::int64_t s) {
  // Splitting off the days before scaling keeps r * ps_per_s under one day of picoseconds, which
  // fits in 64 bits for any s.
  std::int64_t d = s / 86'400;
  std::int64_t r = s % 86'400;
  return normalise(d, r * ps_per_s);
}

span add(const span& a, const span& b) { return normalise(a.days + b.days, a.ps + b.ps); }
span sub(const span& a, const span& b) { return normalise(a.days - b.days, a.ps - b.ps); }
// The sign of days alone decides, because ps is never negative in a normalised span.
span abs(const span& a) { return a.days < 0 ? sub(span{}, a) : a; }

std::optional<t> t::of_span(const span& s) {
  if (s.days < min_day || s.days > max_day || s.ps < 0 || s.ps >= ps_per_day) return std::nullopt;
  t x;
  x.s_ = s;
  return x;
}

std::optional<t> add_span(const t& x, const span& d) { return t::of_span(add(x.to_span(), d)); }
span diff(const t& a, const t& b) { return sub(a.to_span(), b.to_span()); }

std::optional<t> of_date_time(int year, int month, int day, int hh, int mm, int ss) {
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || hh < 0 || hh > 23 ||
      mm < 0 || mm > 59 || ss < 0 || ss > 60)
    return std::nullopt;
  static constexpr int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > mdays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  auto d = days_from_civil(year, month, day);
  auto secs = std::int64_t{hh} * 3600 + mm * 60 + ss;
  // Second 60 is accepted and carries over: 23:59:60 becomes 00:00:00 of the next day, and on
  // 9999-12-31 of_span then returns none.
  return t::of_span(normalise(d, secs * ps_per_s));
}

std::string to_rfc3339(const t& x, std::optional<int> tz_offset_s, int frac) {
  span s = x.to_span();
  int off = tz_offset_s.value_or(0);
  // The fields show local time, so the offset is added before the date is split out and may change
  // the day.
  s = add(s, span::of_int_s(off));
  auto c = civil_from_days(s.days);
  std::int64_t secs = s.ps / ps_per_s;
  std::int64_t sub_ps = s.ps % ps_per_s;
  std::string r = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.y, c.m, c.d, secs / 3600,
                              (secs / 60) % 60, secs % 60);
  if (frac > 0) {
    if (frac > 12) frac = 12;
    auto digits = fmt::format("{:012}", sub_ps);
    r += '.';
    // Extra digits are cut off, not rounded, so a printed time is never later than the real one.
    r += digits.substr(0, static_cast<std::size_t>(frac));
  }
  if (!tz_offset_s) {
    r += "-00:00";
  } else if (off == 0) {
    r += 'Z';
  } else {
    int a = off < 0 ? -off : off;
    r += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  }
  return r;
}

void pp_span(pretty::out& o, const span& s) {
  // Magnitude as whole days and seconds within the day, in unsigned
  // arithmetic so that no span overflows.
  bool neg = s.days < 0;
  std::uint64_t days = static_cast<std::uint64_t>(s.days);
  std::int64_t ps = s.ps;
  if (neg) {
    days = 0 - days;
    // Days were rounded down, so the magnitude has one day less and the complement of ps. For -1
    // s, days 1 and ps 86399 * 10^12 become 0 days and 1 s, printed as "-1s".
    if (ps > 0) {
      days -= 1;
      ps = ps_per_day - ps;
    }
  }
  std::uint64_t secs = static_cast<std::uint64_t>(ps / ps_per_s);
  std::string r = neg ? "-" : "";
  bool any = false;
  auto part = [&](std::uint64_t n, const char* unit) {
    if (any) r += ' ';
    any = true;
    r += fmt::format("{}{}", n, unit);
  };
  if (days) part(days, "d");
  if (secs / 3600) part(secs / 3600, "h");
  if ((secs / 60) % 60) part((secs / 60) % 60, "min");
  // Zero seconds are written only when no larger part was, so an empty span prints as "0s";
  // fractions of a second are dropped.
  if (secs % 60 || !any) part(secs % 60, "s");
  pretty::text(o, r);
}

void pp(pretty::out& o, const t& x) { pretty::text(o, to_rfc3339(x)); }

}  // namespace base::ptime
