#include "dns/rr/nsec3.hpp"

#include <algorithm>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "base/log.hpp"
#include "dns/core.hpp"

namespace dns::nsec3 {

namespace bytes = base::bytes;

std::optional<flags> flags_of_int(int v) {
  if (v == 0) return std::nullopt;
  if (v == 1) return Opt_out{};
  base::log::warn(log_src(), "NSEC3 record with unknown flag {:02X}", v);
  return Unknown{v};
}

int flags_to_int(const std::optional<flags>& f) {
  if (!f) return 0;
  if (auto u = std::get_if<Unknown>(&*f)) return u->value;
  return 1;
}

namespace {

// None 0, Unknown 1, Opt_out 2: the first key of the flags order.
int rank(const std::optional<flags>& f) {
  if (!f) return 0;
  return std::holds_alternative<Unknown>(*f) ? 1 : 2;
}

int compare_bytes(std::string_view a, std::string_view b) { return compare_int(a.compare(b), 0); }

// At most 255 bytes, behind their length byte.
int put_counted(std::string& buf, int off, std::string_view s) {
  s = s.substr(0, std::min<std::size_t>(s.size(), 255));
  bytes::set_u8(buf, off, static_cast<std::uint8_t>(s.size()));
  return bytes::blit(buf, off + 1, s);
}

}  // namespace

int compare_flags(const std::optional<flags>& a, const std::optional<flags>& b) {
  int c = compare_int(rank(a), rank(b));
  if (c != 0 || rank(a) != 1) return c;
  return compare_int(std::get<Unknown>(*a).value, std::get<Unknown>(*b).value);
}

result<std::pair<t, int>> decode_exn(name::offset_map&, std::string_view b, int off, int len) {
  // Nothing past the record data is read, whatever the caller handed in.
  bytes::check(b.size(), off, len);
  b = b.substr(0, static_cast<std::size_t>(off + len));
  if (bytes::get_u8(b, off) != 1) return not_implemented(off, "NSEC3 hash only SHA-1 supported");
  t v;
  v.flags = flags_of_int(bytes::get_u8(b, off + 1));
  v.iterations = bytes::get_u16(b, off + 2);
  int salt_len = bytes::get_u8(b, off + 4);
  v.salt = std::string(bytes::sub(b, off + 5, salt_len));
  int hash_off = off + 5 + salt_len;
  int hash_len = bytes::get_u8(b, hash_off);
  v.next_owner_hashed = std::string(bytes::sub(b, hash_off + 1, hash_len));
  int map_off = hash_off + 1 + hash_len;
  auto types = bit_map::decode_exn(b, map_off, off + len - map_off);
  if (!types) return std::unexpected(types.error());
  v.types = std::move(*types);
  return std::pair{std::move(v), off + len};
}

int encode(const t& v, name::name_offset_map&, std::string& buf, int off) {
  bytes::set_u8(buf, off, 1);
  bytes::set_u8(buf, off + 1, static_cast<std::uint8_t>(flags_to_int(v.flags) & 0xff));
  bytes::set_u16(buf, off + 2, v.iterations);
  off = put_counted(buf, off + 4, v.salt);
  off = put_counted(buf, off, v.next_owner_hashed);
  return bit_map::encode(buf, off, v.types);
}

int compare(const t& a, const t& b) {
  return chain_compare(
      compare_flags(a.flags, b.flags),
      chain_compare(compare_int(a.iterations, b.iterations),
                    chain_compare(compare_bytes(a.salt, b.salt),
                                  chain_compare(compare_bytes(a.next_owner_hashed, b.next_owner_hashed),
                                                bit_map::compare(a.types, b.types)))));
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::text(o, "NSEC3 ");
  if (v.flags) {
    if (auto u = std::get_if<Unknown>(&*v.flags))
      base::pretty::print(o, "unknown {} ", u->value);
    else
      base::pretty::text(o, "opt-out ");
  }
  base::pretty::print(o, "{} iterations, salt: {}, next owner {} types {}", v.iterations,
                      base::pretty::with(base::hex::pp_dump, v.salt),
                      base::pretty::with(base::hex::pp_dump, v.next_owner_hashed),
                      base::pretty::with(bit_map::pp, v.types));
}

}  // namespace dns::nsec3
