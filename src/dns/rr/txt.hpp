// TXT record data (type 16, RFC 1035 section 3.3.14).
//
// The value is the concatenation of all character-strings of the record; where
// one string ended and the next began is not kept.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"

namespace dns::txt {

using t = std::string;

// Reads character-strings until exactly len bytes are used; one that runs past
// the record throws base::bytes::out_of_range.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len);
// Pieces of 255 bytes from the start and a last piece of 1 to 255; the empty
// text writes nothing.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
// Byte-wise, unsigned, a proper prefix first.
int compare(const t& a, const t& b);
// "TXT %s", the text unchanged.
void pp(base::pretty::out& o, const t& v);

}  // namespace dns::txt
