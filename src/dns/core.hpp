// Small helpers used throughout the library: comparison chains, optional
// equality, result guards and conversions between time values and 64-bit
// seconds since the epoch.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "base/log.hpp"
#include "base/ptime.hpp"
#include "dns/err.hpp"

namespace dns {

// The library's log source "dns" ("DNS core").
const base::log::source& log_src();

// The first non-zero of two comparison results.
constexpr int chain_compare(int a, int b) { return a != 0 ? a : b; }

// -1, 0 or 1 for two values with operator<.
template <typename T>
constexpr int compare_int(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename T, typename Eq>
bool opt_eq(Eq&& eq, const std::optional<T>& a, const std::optional<T>& b) {
  if (!a && !b) return true;
  if (a && b) return eq(*a, *b);
  return false;
}

template <typename E>
std::expected<void, E> guard(bool cond, E e) {
  if (cond) return {};
  return std::unexpected(std::move(e));
}

// Whole seconds of a span, rounded toward negative infinity; none when they
// do not fit 64 bits.
std::optional<std::int64_t> span_to_int64(const base::ptime::span& s);
std::optional<std::int64_t> to_int64(const base::ptime::t& x);
// "timestamp does not fit {}" / "span does not fit into timestamp {}".
[[nodiscard]] result<base::ptime::t> of_int64(std::int64_t secs, int off = 0);

}  // namespace dns
