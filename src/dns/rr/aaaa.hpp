// AAAA record data (RFC 3596): an IPv6 address.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/ip.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"

namespace dns::aaaa {

// Equality and order are the address's own (numeric).
using t = base::ip::v6;

// The 16 address bytes, upper 64 bits first; the map is not used.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

// Ascending numeric order.
int compare(const t& a, const t& b);
// "AAAA 2001:db8::1"
void pp(base::pretty::out& o, const t& v);

}  // namespace dns::aaaa
