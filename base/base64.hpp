// Base64 of RFC 4648: the standard alphabet, padding required.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/msg.hpp"

namespace base::base64 {

std::string encode(std::string_view bytes);

// Refuses anything but whole groups of four alphabet characters, with "="
// padding only at the end of the last group: "invalid base64".  The error
// never repeats the input (it may be a secret).
[[nodiscard]] std::expected<std::string, Msg> decode(std::string_view text);

// The most bytes decode_to can write for a text of this many characters.
constexpr std::size_t decoded_max(std::size_t text_size) { return text_size / 4 * 3; }

// decode into a buffer the caller sized (at least decoded_max(text.size())
// bytes, else "invalid base64"), never reallocated: the number of bytes
// written.  On failure the buffer may hold part of the decoded bytes.  For
// secrets, whose buffer the caller wipes.
[[nodiscard]] std::expected<std::size_t, Msg> decode_to(std::string_view text, std::span<char> out);

// Whether decode accepts text; nothing is decoded, so a secret is checked
// without a copy of it.
[[nodiscard]] bool valid(std::string_view text);

}  // namespace base::base64
