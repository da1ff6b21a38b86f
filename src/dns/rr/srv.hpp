// SRV record data (RFC 2782): the host and port of a service, with its
// priority and weight.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::srv {

struct t {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  name::t target;  // a host name
};

struct desc {
  using value = t;
  static constexpr int number = 33;
  static constexpr std::string_view mnemonic = "SRV";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = true;
  // The three numbers, then the target, which must pass the host check.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b);
  // The three numbers and the target relative to the origin, tab-separated.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v);
};
static_assert(rr::description<desc>);

// The three numbers, then the target, which must pass the host check
// (Malformed "invalid hostname {}: {}" at off + 6).
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
// The three numbers, then the target always uncompressed (RFC 2782); its
// suffixes still become targets for later compressed names.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

// priority, weight, port, then target in the domain-name order.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// "SRV priority 10 weight 5 port 5060 target sip.zone.test"
void pp(base::pretty::out& o, const t& v);

// The target lower-cased.
t canonical(const t& v);

}  // namespace dns::srv
