// Hex printers.
#pragma once

#include <string>
#include <string_view>

#include "base/pretty.hpp"

namespace base::hex {

// Two lower-case digits per byte, a space after every second byte and another
// after every eighth: "0102 0304 0506 0708  090a".  No trailing space.
void pp_plain(pretty::out& o, std::string_view bytes);

// Multi-line dump: rows of 16 bytes, each "OFFSET  hex bytes  |printable|",
// rows separated by line breaks, no final line break.  The empty string prints
// as nothing.
void pp_dump(pretty::out& o, std::string_view bytes);

// "0a1b..." without separators; and back (none on odd length or a non-hex digit).
std::string to_string(std::string_view bytes);
bool of_string(std::string_view hex, std::string& out);

}  // namespace base::hex
