// Name decoding on arbitrary bytes: every name in the input is decoded in
// turn through one offset map, as a message decoder would, and whatever
// decodes is encoded again.
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/wire/name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  dns::name::offset_map map;
  dns::name::name_offset_map out_map;
  std::string out(512, '\0');
  int off = 0;
  while (off < static_cast<int>(bytes.size())) {
    auto r = dns::name::decode(map, bytes, off);
    if (!r) {
      ++off;
      continue;
    }
    if (r->first.wire_size() > 255) __builtin_trap();
    out_map = {};
    dns::name::encode(r->first, out_map, out, 0);
    off = r->second;
  }
  return 0;
}
