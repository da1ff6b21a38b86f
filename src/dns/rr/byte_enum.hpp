// One-byte enumerations of record data: a variant of named values with an
// `Unknown` carrying any other number as its last alternative, described by a
// table of (number, text) rows in alternative order.  Shared by the TLSA and
// SSHFP codecs.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace dns::byte_enum {

struct row {
  int number;
  std::string_view text;
};

template <typename V, std::size_t N>
constexpr bool fits() {
  return N + 1 == std::variant_size_v<V>;
}

template <typename V, std::size_t N>
int to_int(const V& v, const std::array<row, N>& rows) {
  static_assert(fits<V, N>());
  if (const auto* u = std::get_if<N>(&v)) return u->n;
  return rows[v.index()].number;
}

template <typename V, std::size_t... I>
V named(std::size_t i, std::index_sequence<I...>) {
  V v;
  ((i == I ? (v.template emplace<I>(), 0) : 0), ...);
  return v;
}

// A number of the table gives its value, another of 0..255 Unknown; any other
// number throws std::out_of_range with `failure` and the number.
template <typename V, std::size_t N>
V of_int(int n, const std::array<row, N>& rows, std::string_view failure) {
  static_assert(fits<V, N>());
  if (n < 0 || n > 255) throw std::out_of_range(fmt::format("{}{}", failure, n));
  for (std::size_t i = 0; i < N; ++i)
    if (rows[i].number == n) return named<V>(i, std::make_index_sequence<N>{});
  return V(std::in_place_index<N>, std::variant_alternative_t<N, V>{n});
}

template <typename V, std::size_t N>
std::string to_string(const V& v, const std::array<row, N>& rows) {
  static_assert(fits<V, N>());
  if (const auto* u = std::get_if<N>(&v)) return fmt::format("unknown {}", u->n);
  return std::string(rows[v.index()].text);
}

}  // namespace dns::byte_enum
