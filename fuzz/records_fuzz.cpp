// Records on arbitrary bytes: the input is read as a run of resource records
// (owner, type, class, TTL, RDLENGTH, data), one offset map through all of
// them, as an answer section is read.  Every record type goes through the
// record map's frame decoder; OPT and TSIG through their own decoders.
// Whatever decodes is encoded again, decoded again and must be equal, and
// its zone-file text is built.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "dns/rr/edns.hpp"
#include "dns/rr/tsig.hpp"
#include "dns/rr_map.hpp"

namespace {

// Encodes x for owner into fresh bytes; decodes them back.
std::pair<std::string, dns::rr_map::b> reencode(const dns::name::t& owner, const dns::rr_map::b& x) {
  std::string buf(70000, '\0');
  dns::name::name_offset_map nm;
  auto [end, count] = dns::rr_map::encode(owner, x, nm, buf, 0);
  if (count != 1) __builtin_trap();
  buf.resize(static_cast<std::size_t>(end));
  dns::name::offset_map m;
  auto n = dns::name::decode(m, buf, 0);
  if (!n) __builtin_trap();
  auto again = dns::rr_map::decode(m, buf, n->second + 4, dns::rr_map::key_of(x));
  if (!again) __builtin_trap();
  return {buf, again->first};
}

// Encoding normalises some values, so the property is that a value, once
// written and read back, is written and read back unchanged.
void round_trip(const dns::name::t& owner, const dns::rr_map::b& x) {
  (void)dns::rr_map::text(owner, x);
  // An SOA's TTL on the wire is its minimum field; a minimum with the high
  // bit set makes a TTL that the decoder refuses, so it cannot come back.
  if (dns::rr_map::ttl(x) < 0) return;
  auto [bytes1, y] = reencode(owner, x);
  auto [bytes2, z] = reencode(owner, y);
  if (bytes1 != bytes2 || !dns::rr_map::equalb(y, z)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  dns::name::offset_map m;
  int off = 0;
  while (off < static_cast<int>(bytes.size())) {
    const int start = off;
    auto owner = dns::name::decode(m, bytes, off);
    if (!owner) return 0;
    off = owner->second;
    if (static_cast<int>(bytes.size()) - off < 4) return 0;
    const int type = base::bytes::get_u16(bytes, off);
    if (type == 41) {
      try {
        auto e = dns::edns::decode_exn(bytes, start);
        if (!e) return 0;
        (void)dns::edns::allocate_and_encode(e->first);
        off = e->second;
      } catch (const base::bytes::out_of_range&) {
        return 0;
      }
      continue;
    }
    if (type == 250) {
      try {
        auto t = dns::tsig::decode_exn(m, bytes, off + 4);
        if (!t) return 0;
        (void)dns::tsig::encode_full(owner->first, t->first);
        off = t->second;
      } catch (const base::bytes::out_of_range&) {
        return 0;
      }
      continue;
    }
    auto key = dns::rr_map::of_int(type);
    if (!key) return 0;
    auto r = dns::rr_map::decode(m, bytes, off + 4, *key);
    if (!r) return 0;
    round_trip(owner->first, r->first);
    off = r->second;
  }
  return 0;
}
