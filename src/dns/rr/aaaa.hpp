// AAAA record data (RFC 3596): an IPv6 address.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/ip.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::aaaa {

// Equality and order are the address's own (numeric).
using t = base::ip::v6;

struct desc {
  using value = t;
  static constexpr int number = 28;
  static constexpr std::string_view mnemonic = "AAAA";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;
  // The 16 address bytes, upper 64 bits first.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b);
  // The shortest text form of the address.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  // The address itself: no names.
  static t canonical(const t& v);
};
static_assert(rr::description<desc>);

// The 16 address bytes, upper 64 bits first; the map is not used.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

// Ascending numeric order.
int compare(const t& a, const t& b);
// "AAAA 2001:db8::1"
void pp(base::pretty::out& o, const t& v);

}  // namespace dns::aaaa
