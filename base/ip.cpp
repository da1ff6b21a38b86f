/*
 * Converts addresses between text, network-order bytes and host integers. The C library does the
 * parsing and printing on network-order structures, and the code here swaps or packs bytes on the
 * way in and out. Callers that accept either family go through the variant, which is tried as IPv4
 * first and printed by dispatch on the alternative held.
 */
#include "base/ip.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace base::ip {

namespace {
template <typename T>
int cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace

std::expected<v4, Msg> v4::of_string(std::string_view s) {
  in_addr a{};
  std::string z(s);
  // inet_pton stops at the first NUL, so text with an embedded NUL is refused here instead of
  // being accepted for its prefix.
  if (z.size() != std::strlen(z.c_str()) || inet_pton(AF_INET, z.c_str(), &a) != 1)
    return std::unexpected(Msg{"invalid IPv4 address " + z});
  return of_int32(ntohl(a.s_addr));
}

std::string v6::to_octets() const {
  std::string b(16, '\0');
  for (int i = 0; i < 8; ++i) {
    // Shifts run from 56 down to 0, putting the most significant byte of each half first.
    b[static_cast<std::size_t>(i)] = static_cast<char>((hi_ >> (56 - 8 * i)) & 0xff);
    b[static_cast<std::size_t>(i + 8)] = static_cast<char>((lo_ >> (56 - 8 * i)) & 0xff);
  }
  return b;
}

v6 v6::of_octets(std::string_view b) {
  std::uint64_t hi = 0, lo = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // The cast to unsigned char matters where char is signed: a byte 0xff would otherwise widen to
    // all ones and overwrite the bits gathered so far.
    hi = (hi << 8) | static_cast<unsigned char>(b[i]);
    lo = (lo << 8) | static_cast<unsigned char>(b[i + 8]);
  }
  return of_int64s(hi, lo);
}

std::expected<v6, Msg> v6::of_string(std::string_view s) {
  in6_addr a{};
  std::string z(s);
  if (z.size() != std::strlen(z.c_str()) || inet_pton(AF_INET6, z.c_str(), &a) != 1)
    return std::unexpected(Msg{"invalid IPv6 address " + z});
  return of_octets(std::string_view(reinterpret_cast<const char*>(a.s6_addr), 16));
}

std::expected<t, Msg> of_string(std::string_view s) {
  auto a = v4::of_string(s);
  if (a) return *a;
  auto b = v6::of_string(s);
  if (b) return *b;
  // Neither parser's reason is preferred, so both are reported.
  return std::unexpected(Msg{"not an IPv4 address: " + a.error().text + "\nnot an IPv6 address: " + b.error().text});
}

std::string to_string(const v4& a) {
  in_addr x{};
  x.s_addr = htonl(a.to_int32());
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &x, buf, sizeof buf);
  return buf;
}

std::string to_string(const v6& a) {
  in6_addr x{};
  auto o = a.to_octets();
  std::memcpy(x.s6_addr, o.data(), 16);
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &x, buf, sizeof buf);
  return buf;
}

std::string to_string(const t& a) {
  return std::visit([](const auto& x) { return to_string(x); }, a);
}

int compare(const v4& a, const v4& b) { return cmp(a, b); }
int compare(const v6& a, const v6& b) { return cmp(a, b); }

void pp(pretty::out& o, const v4& a) { pretty::text(o, to_string(a)); }
void pp(pretty::out& o, const v6& a) { pretty::text(o, to_string(a)); }

}  // namespace base::ip
