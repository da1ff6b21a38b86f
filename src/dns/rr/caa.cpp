#include "dns/rr/caa.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::caa {

namespace {
constexpr std::uint8_t issuer_critical = 0x80;
constexpr int max_tag = 15;

int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

result<std::pair<t, int>> decode_exn(name::offset_map&, std::string_view bytes, int off, int len) {
  base::bytes::check(bytes.size(), off, len);
  if (len < 2) throw base::bytes::out_of_range{};
  const std::uint8_t flags = base::bytes::get_u8(bytes, off);
  const int tag_len = base::bytes::get_u8(bytes, off + 1);
  if (tag_len < 1 || tag_len > max_tag) return not_implemented(off + 1, fmt::format("caa tag 0x{:x}", tag_len));
  if (tag_len > len - 2) throw base::bytes::out_of_range{};
  std::string tag(base::bytes::sub(bytes, off + 2, tag_len));
  const int value_off = off + 2 + tag_len;
  std::string_view field = base::bytes::sub(bytes, value_off, len - 2 - tag_len);
  std::vector<std::string> value;
  for (;;) {
    auto semi = field.find(';');
    value.emplace_back(field.substr(0, semi));
    if (semi == std::string_view::npos) break;
    field.remove_prefix(semi + 1);
  }
  return std::pair{t{(flags & issuer_critical) != 0, std::move(tag), std::move(value)}, off + len};
}

int encode(const t& v, name::name_offset_map&, std::string& buf, int off) {
  base::bytes::set_u8(buf, off, v.critical ? issuer_critical : 0);
  base::bytes::set_u8(buf, off + 1, static_cast<std::uint8_t>(v.tag.size()));
  off = base::bytes::blit(buf, off + 2, v.tag);
  bool first = true;
  for (const auto& part : v.value) {
    if (!first) {
      base::bytes::set_u8(buf, off, ';');
      ++off;
    }
    first = false;
    off = base::bytes::blit(buf, off, part);
  }
  return off;
}

int compare(const t& a, const t& b) {
  int c = chain_compare(compare_int(a.critical, b.critical), compare_bytes(a.tag, b.tag));
  if (c != 0) return c;
  const std::size_t n = std::min(a.value.size(), b.value.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int p = compare_bytes(a.value[i], b.value[i]); p != 0) return p;
  return compare_int(a.value.size(), b.value.size());
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "CAA critical {} tag {} value ", v.critical ? "true" : "false", v.tag);
  base::pretty::list(o, v.value, "; ", [](base::pretty::out& w, const std::string& s) { base::pretty::text(w, s); });
}

}  // namespace dns::caa
