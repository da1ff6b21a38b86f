/*
 * Converts times to whole seconds and back, reporting values out of range as an empty optional or
 * an error, and holds the log source. Both directions pass through a span of days and picoseconds.
 */
#include "dns/core.hpp"

#include <fmt/format.h>

namespace dns {

const base::log::source& log_src() {
  static const base::log::source& s = base::log::create_source("dns", "DNS core");
  return s;
}

std::optional<std::int64_t> span_to_int64(const base::ptime::span& s) {
  // The largest day count whose product with 86,400 fits 64 bits, so only the addition below needs
  // an overflow check.
  constexpr std::int64_t max_days = 106'751'991'167'300;
  if (s.days < -max_days || s.days > max_days) return std::nullopt;
  std::int64_t d = s.days * 86'400;
  std::int64_t r;
  if (__builtin_add_overflow(d, s.ps / base::ptime::ps_per_s, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> to_int64(const base::ptime::t& x) { return span_to_int64(x.to_span()); }

result<base::ptime::t> of_int64(std::int64_t secs, int off) {
  std::int64_t d = secs / 86'400;
  // For example, 90,000 seconds split into 1 day and 3,600 seconds.
  std::int64_t r = secs - d * 86'400;
  auto s = base::ptime::span::of_d_ps(d, r * base::ptime::ps_per_s);
  if (!s) return malformed(off, fmt::format("timestamp does not fit {}", secs));
  auto t = base::ptime::t::of_span(*s);
  if (!t) return malformed(off, fmt::format("span does not fit into timestamp {}", secs));
  return *t;
}

}  // namespace dns
