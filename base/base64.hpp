// Base64 of RFC 4648: the standard alphabet, padding required.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/msg.hpp"

namespace base::base64 {

std::string encode(std::string_view bytes);

// Refuses anything but whole groups of four alphabet characters, with "="
// padding only at the end of the last group: "invalid base64".  The error
// never repeats the input (it may be a secret).
[[nodiscard]] std::expected<std::string, Msg> decode(std::string_view text);

}  // namespace base::base64
