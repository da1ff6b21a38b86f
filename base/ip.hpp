// IPv4 and IPv6 addresses: values in numeric order, text via inet_pton/inet_ntop.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "base/msg.hpp"
#include "base/pretty.hpp"

namespace base::ip {

class v4 {
 public:
  constexpr v4() = default;
  static constexpr v4 of_int32(std::uint32_t a) { v4 x; x.a_ = a; return x; }
  constexpr std::uint32_t to_int32() const { return a_; }
  // Dotted-quad text; error "invalid IPv4 address <text>".
  [[nodiscard]] static std::expected<v4, Msg> of_string(std::string_view s);
  friend constexpr auto operator<=>(const v4&, const v4&) = default;

 private:
  std::uint32_t a_ = 0;
};

class v6 {
 public:
  constexpr v6() = default;
  // The higher 64 bits first.
  static constexpr v6 of_int64s(std::uint64_t hi, std::uint64_t lo) { v6 x; x.hi_ = hi; x.lo_ = lo; return x; }
  constexpr std::uint64_t hi() const { return hi_; }
  constexpr std::uint64_t lo() const { return lo_; }
  // The 16 bytes in network order, and back (precondition: 16 bytes).
  std::string to_octets() const;
  static v6 of_octets(std::string_view b16);
  // RFC 4291 text; error "invalid IPv6 address <text>".
  [[nodiscard]] static std::expected<v6, Msg> of_string(std::string_view s);
  friend constexpr auto operator<=>(const v6&, const v6&) = default;

 private:
  std::uint64_t hi_ = 0, lo_ = 0;
};

// An address of either family; IPv4 addresses sort before IPv6 addresses.
using t = std::variant<v4, v6>;

// Either family; error "not an IPv4 address: {}\nnot an IPv6 address: {}".
[[nodiscard]] std::expected<t, Msg> of_string(std::string_view s);

std::string to_string(const v4& a);
std::string to_string(const v6& a);  // the shortest form of RFC 5952
std::string to_string(const t& a);

int compare(const v4& a, const v4& b);
int compare(const v6& a, const v6& b);

void pp(pretty::out& o, const v4& a);
void pp(pretty::out& o, const v6& a);

}  // namespace base::ip
