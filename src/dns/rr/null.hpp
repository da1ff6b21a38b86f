// NULL record data (type 10, RFC 1035 section 3.3.10): opaque bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"

namespace dns::null {

struct t {
  std::string data;  // the whole record data
};

// The len bytes at off; Partial when they run past the bytes.  Never throws.
[[nodiscard]] result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len);
// Writes at most the first 65535 bytes (the largest record data); the rest is dropped.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
// Byte-wise, unsigned, a proper prefix first.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }
// "NULL " and a hex dump of the data.
void pp(base::pretty::out& o, const t& v);

}  // namespace dns::null
