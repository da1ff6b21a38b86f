/*
 * Converts DS record data between wire bytes, an in-memory value and two printed forms, and orders
 * such values. The wire layout lives in desc::read and desc::write, which decode_exn and encode
 * reach through the generic rr helpers. A digest type is a variant whose index selects a table
 * row, so variant, table and known must keep one order.
 */
#include "dns/rr/ds.hpp"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

#include "base/hex.hpp"
#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::ds {

namespace {

struct row {
  int number;
  std::string_view text;
};
// Indexed by the variant's alternative index; Unknown (the last) has no row.
constexpr std::array<row, 3> tbl{{{1, "SHA1"}, {2, "SHA256"}, {4, "SHA384"}}};
// Catches an alternative added without a row, but not rows in the wrong order.
static_assert(tbl.size() + 1 == std::variant_size_v<digest_type>);
const std::array<digest_type, 3> known{SHA1{}, SHA256{}, SHA384{}};

// Folds the result to -1, 0 or 1, since the library promises only its sign.
int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // bytes as unsigned
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Unknown is handled first because its index, 3, lies past the table's end.
int digest_type_to_int(const digest_type& d) {
  if (const auto* u = std::get_if<Unknown>(&d)) return u->n;
  return tbl[d.index()].number;
}

// The wire numbers have a gap, hence a search: 4 gives SHA384, 3 gives Unknown{3}.
digest_type int_to_digest_type(int n) {
  if (n < 0 || n > 255) throw std::invalid_argument(fmt::format("invalid DS digest type {}", n));
  for (std::size_t i = 0; i < tbl.size(); ++i)
    if (tbl[i].number == n) return known[i];
  return Unknown{n};
}

std::string digest_type_to_string(const digest_type& d) {
  if (const auto* u = std::get_if<Unknown>(&d)) return std::to_string(u->n);
  return std::string(tbl[d.index()].text);
}

void pp_digest_type(base::pretty::out& o, const digest_type& d) { base::pretty::text(o, digest_type_to_string(d)); }

// Going by number makes a hand-built Unknown{2} equal to SHA256 here.
int compare_digest_type(const digest_type& a, const digest_type& b) {
  return compare_int(digest_type_to_int(a), digest_type_to_int(b));
}

// Each read advances the reader, so these statements must stay in wire order.
result<t> desc::read(wire::reader& r) {
  const int key_tag = r.u16();
  const int alg = r.u8();
  const int dt = r.u8();
  return t{key_tag, dnskey::int_to_algorithm(alg), int_to_digest_type(dt), std::string(r.rest())};
}

void desc::write(wire::writer& w, const t& v) {
  // Only the low 16 bits go out: 0x12345 is written as 0x2345.
  w.u16(static_cast<std::uint16_t>(v.key_tag & 0xffff));
  w.u8(static_cast<std::uint8_t>(dnskey::algorithm_to_int(v.algorithm) & 0xff));
  w.u8(static_cast<std::uint8_t>(digest_type_to_int(v.digest_type) & 0xff));
  w.bytes(v.digest);
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx&) {
  base::pretty::print(o, "{}\t{}\t{}\t{}", v.key_tag, dnskey::algorithm_to_int(v.algorithm),
                      digest_type_to_int(v.digest_type), rr::hex(v.digest));
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

// operator== rests on this, so a field left out would make differing records equal.
int compare(const t& a, const t& b) {
  int c = compare_int(a.key_tag, b.key_tag);
  c = chain_compare(c, dnskey::compare_algorithm(a.algorithm, b.algorithm));
  c = chain_compare(c, compare_digest_type(a.digest_type, b.digest_type));
  return chain_compare(c, compare_bytes(a.digest, b.digest));
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "DS key_tag {} algo {} digest type {} digest {}", v.key_tag,
                      base::pretty::with(dnskey::pp_algorithm, v.algorithm),
                      base::pretty::with(pp_digest_type, v.digest_type),
                      base::pretty::with(base::hex::pp_dump, std::string_view(v.digest)));
}

}  // namespace dns::ds
