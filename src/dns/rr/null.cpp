#include "dns/rr/null.hpp"

#include <algorithm>

#include "base/bytes.hpp"
#include "base/hex.hpp"

namespace dns::null {

namespace {
constexpr std::size_t max_rdata = 65535;
}

result<std::pair<t, int>> decode(name::offset_map&, std::string_view bytes, int off, int len) {
  if (off < 0 || len < 0 || static_cast<std::size_t>(off) > bytes.size() ||
      static_cast<std::size_t>(len) > bytes.size() - static_cast<std::size_t>(off))
    return partial();
  return std::pair{t{std::string(bytes.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(len)))},
                   off + len};
}

int encode(const t& v, name::name_offset_map&, std::string& buf, int off) {
  std::string_view d = v.data;
  return base::bytes::blit(buf, off, d.substr(0, std::min(d.size(), max_rdata)));
}

int compare(const t& a, const t& b) {
  int c = std::string_view(a.data).compare(b.data);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::text(o, "NULL ");
  base::hex::pp_dump(o, v.data);
}

}  // namespace dns::null
