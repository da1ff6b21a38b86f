// A record data (RFC 1035 section 3.4.1): an IPv4 address.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/ip.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"

namespace dns::a {

// Equality and order are the address's own (numeric).
using t = base::ip::v4;

// The 4 address bytes; the map is not used.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

// Ascending as unsigned 32-bit numbers.
int compare(const t& a, const t& b);
// "A 192.0.2.1"
void pp(base::pretty::out& o, const t& v);

}  // namespace dns::a
