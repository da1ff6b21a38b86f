// Whole-message decoding on arbitrary bytes: every input decodes or is
// refused with one error, and nothing throws; whatever decodes also prints.
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "dns/packet/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = dns::packet::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r) {
    fmt::memory_buffer o;
    dns::packet::pp(o, *r);
  }
  return 0;
}
