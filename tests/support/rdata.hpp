// Running a record-data codec the way the record map does: the decoder sees
// the bytes cut at the record's end, a read past that end is Partial, and a
// decoder that stops early is Leftover "rdata".  Encoders write into a buffer
// and the bytes written are returned.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"

namespace test_support {

// Decodes `len` bytes of record data at `off` of `msg` (the whole record data
// after `off` by default) with a fresh offset map.
template <typename F>
auto decode_rdata(F&& decoder, std::string_view msg, int off = 0, int len = -1)
    -> decltype(decoder(std::declval<dns::name::offset_map&>(), msg, off, len)) {
  if (len < 0) len = static_cast<int>(msg.size()) - off;
  dns::name::offset_map m;
  std::string_view cut = msg.substr(0, static_cast<std::size_t>(off + len));
  try {
    auto r = decoder(m, cut, off, len);
    if (r && r->second != off + len) return dns::leftover(r->second, "rdata");
    return r;
  } catch (const base::bytes::out_of_range&) {
    return dns::partial();
  }
}

// The bytes an encoder writes at offset 0 of a fresh buffer.
template <typename F>
std::string encode_rdata(F&& encoder, std::size_t room = 70000) {
  std::string buf(room, '\0');
  dns::name::name_offset_map m;
  int end = encoder(m, buf, 0);
  buf.resize(static_cast<std::size_t>(end));
  return buf;
}

}  // namespace test_support
