// Integers in text: an optional sign, an optional 0x / 0o / 0b prefix (either
// case) for bases 16, 8 and 2, digits with underscores between them ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// None when malformed or outside the 64-bit range.
std::optional<std::int64_t> parse_int(std::string_view s);

}  // namespace base
