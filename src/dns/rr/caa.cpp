/*
 * Converts CAA data between its wire bytes, zone text and a value whose last field is kept as a
 * list of parts. Reading splits that field at each ';' and writing puts the separators back, so
 * the list has to keep its order and its empty parts.
 */
#include "dns/rr/caa.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "dns/core.hpp"

namespace dns::caa {

namespace {
constexpr std::uint8_t issuer_critical = 0x80;
constexpr int max_tag = 15;

// Reduces the result to -1, 0 or 1, since string_view::compare promises only a sign.
int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

result<t> desc::read(wire::reader& r) {
  const std::uint8_t flags = r.u8();
  const int tag_len = r.u8();
  // Both bytes are consumed by now, so one step back is the length byte: offset 101 for data
  // starting at 100.
  if (tag_len < 1 || tag_len > max_tag) return not_implemented(r.pos() - 1, fmt::format("caa tag 0x{:x}", tag_len));
  std::string tag(r.bytes(tag_len));
  std::string_view field = r.rest();
  std::vector<std::string> value;
  // Yields at least one part: an empty field gives one empty string, and "a;" gives "a" and "".
  for (;;) {
    auto semi = field.find(';');
    value.emplace_back(field.substr(0, semi));
    if (semi == std::string_view::npos) break;
    field.remove_prefix(semi + 1);
  }
  return t{(flags & issuer_critical) != 0, std::move(tag), std::move(value)};
}

void desc::write(wire::writer& w, const t& v) {
  w.u8(v.critical ? issuer_critical : 0);
  w.u8(static_cast<std::uint8_t>(v.tag.size()));
  w.bytes(v.tag);
  bool first = true;
  for (const auto& part : v.value) {
    if (!first) w.u8(';');
    first = false;
    w.bytes(part);
  }
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx&) {
  base::pretty::print(o, "{}\t{}\t\"", v.critical ? 128 : 0, v.tag);
  base::pretty::list(o, v.value, ";", [](base::pretty::out& w, const std::string& s) { base::pretty::text(w, s); });
  base::pretty::text(o, "\"");
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

int compare(const t& a, const t& b) {
  int c = chain_compare(compare_int(a.critical, b.critical), compare_bytes(a.tag, b.tag));
  if (c != 0) return c;
  const std::size_t n = std::min(a.value.size(), b.value.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int p = compare_bytes(a.value[i], b.value[i]); p != 0) return p;
  // The shared parts are equal here, so the shorter list sorts first: {"a"} before {"a", "b"}.
  return compare_int(a.value.size(), b.value.size());
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "CAA critical {} tag {} value ", v.critical ? "true" : "false", v.tag);
  base::pretty::list(o, v.value, "; ", [](base::pretty::out& w, const std::string& s) { base::pretty::text(w, s); });
}

}  // namespace dns::caa
