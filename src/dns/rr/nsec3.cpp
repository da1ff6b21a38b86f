/*
 * Reads, writes, orders and prints NSEC3 data. The flags byte becomes an optional variant on
 * reading, through flags_of_int, and turns back into a number through flags_to_int for writing and
 * zone text. Salt and hashed owner are held as raw bytes, with their length bytes existing only on
 * the wire. The free decode_exn and encode reach desc through the generic record helpers.
 */
#include "dns/rr/nsec3.hpp"

#include <algorithm>

#include "base/hex.hpp"
#include "base/log.hpp"
#include "dns/core.hpp"

namespace dns::nsec3 {

std::optional<flags> flags_of_int(int v) {
  // The whole byte is matched, not single bits: 3 gives Unknown{3}, although its lowest bit is
  // set. Keeping the number lets an unknown byte be written back as it came.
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
  // This order is not the numeric one: Unknown{2} sorts before Opt_out, whose number is 1.
  if (!f) return 0;
  return std::holds_alternative<Unknown>(*f) ? 1 : 2;
}

// Reduces the result to a comparison with 0. Bytes compare as unsigned, and a prefix sorts before
// the longer string.
int compare_bytes(std::string_view a, std::string_view b) { return compare_int(a.compare(b), 0); }

// At most 255 bytes, behind their length byte.
void put_counted(wire::writer& w, std::string_view s) {
  // The cut comes before the length byte is written, so the two agree: a 300-byte salt goes out as
  // 255 and its first 255 bytes.
  s = s.substr(0, std::min<std::size_t>(s.size(), 255));
  w.u8(static_cast<std::uint8_t>(s.size()));
  w.bytes(s);
}

}  // namespace

int compare_flags(const std::optional<flags>& a, const std::optional<flags>& b) {
  int c = compare_int(rank(a), rank(b));
  // Past this line both sides hold Unknown, which the std::get calls below rely on; two absent or
  // two opt-out flags are already equal.
  if (c != 0 || rank(a) != 1) return c;
  return compare_int(std::get<Unknown>(*a).value, std::get<Unknown>(*b).value);
}

result<t> desc::read(wire::reader& r) {
  // Taken before the first read moves the reader, so the error points at the hash algorithm byte.
  const int at = r.pos();
  if (r.u8() != 1) return not_implemented(at, "NSEC3 hash only SHA-1 supported");
  t v;
  v.flags = flags_of_int(r.u8());
  v.iterations = r.u16();
  // The inner read takes the length byte, then the outer one takes that many bytes; a length of 0
  // gives an empty salt.
  v.salt = std::string(r.bytes(r.u8()));
  v.next_owner_hashed = std::string(r.bytes(r.u8()));
  auto types = bit_map::read(r, r.remaining());
  if (!types) return std::unexpected(std::move(types.error()));
  v.types = std::move(*types);
  return v;
}

void desc::write(wire::writer& w, const t& v) {
  w.u8(1);
  // Only the low eight bits fit: Unknown{256} is written as 0 and reads back as no flags.
  w.u8(static_cast<std::uint8_t>(flags_to_int(v.flags) & 0xff));
  w.u16(v.iterations);
  put_counted(w, v.salt);
  put_counted(w, v.next_owner_hashed);
  bit_map::write(w, v.types);
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx) {
  base::pretty::print(o, "1\t{}\t{}\t", flags_to_int(v.flags), v.iterations);
  // An empty salt would otherwise leave nothing between the two tabs and the field would vanish
  // from the text.
  if (v.salt.empty())
    base::pretty::text(o, "-");
  else
    base::pretty::text(o, rr::hex(v.salt));
  base::pretty::text(o, "\t");
  base::pretty::text(o, rr::hex(v.next_owner_hashed));
  base::pretty::text(o, "\t");
  bit_map::text(o, v.types, ctx);
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view b, int off, int len) {
  return rr::decode_with<desc>(m, b, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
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
