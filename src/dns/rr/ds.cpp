#include "dns/rr/ds.hpp"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "dns/core.hpp"

namespace dns::ds {

namespace {

struct row {
  int number;
  std::string_view text;
};
// Indexed by the variant's alternative index; Unknown (the last) has no row.
constexpr std::array<row, 3> tbl{{{1, "SHA1"}, {2, "SHA256"}, {4, "SHA384"}}};
static_assert(tbl.size() + 1 == std::variant_size_v<digest_type>);
const std::array<digest_type, 3> known{SHA1{}, SHA256{}, SHA384{}};

int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // bytes as unsigned
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int digest_type_to_int(const digest_type& d) {
  if (const auto* u = std::get_if<Unknown>(&d)) return u->n;
  return tbl[d.index()].number;
}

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

int compare_digest_type(const digest_type& a, const digest_type& b) {
  return compare_int(digest_type_to_int(a), digest_type_to_int(b));
}

result<std::pair<t, int>> decode_exn(name::offset_map&, std::string_view bytes, int off, int len) {
  int key_tag = base::bytes::get_u16(bytes, off);
  int alg = base::bytes::get_u8(bytes, off + 2);
  int dt = base::bytes::get_u8(bytes, off + 3);
  // Record data shorter than its fixed fields is a read past its end.
  if (len < 4) throw base::bytes::out_of_range{};
  std::string digest(base::bytes::sub(bytes, off + 4, len - 4));
  int end = off + 4 + static_cast<int>(digest.size());
  return std::pair{t{key_tag, dnskey::int_to_algorithm(alg), int_to_digest_type(dt), std::move(digest)}, end};
}

int encode(const t& v, name::name_offset_map&, std::string& buf, int off) {
  base::bytes::set_u16(buf, off, static_cast<std::uint16_t>(v.key_tag & 0xffff));
  base::bytes::set_u8(buf, off + 2, static_cast<std::uint8_t>(dnskey::algorithm_to_int(v.algorithm) & 0xff));
  base::bytes::set_u8(buf, off + 3, static_cast<std::uint8_t>(digest_type_to_int(v.digest_type) & 0xff));
  return base::bytes::blit(buf, off + 4, v.digest);
}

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
