#include "dns/rr/aaaa.hpp"

#include "base/bytes.hpp"

namespace dns::aaaa {

result<std::pair<t, int>> decode_exn(name::offset_map& /*m*/, std::string_view bytes, int off, int /*len*/) {
  std::uint64_t hi = base::bytes::get_u64(bytes, off);
  std::uint64_t lo = base::bytes::get_u64(bytes, off + 8);
  return std::pair{t::of_int64s(hi, lo), off + 16};
}

int encode(const t& v, name::name_offset_map& /*m*/, std::string& buf, int off) {
  base::bytes::set_u64(buf, off, v.hi());
  base::bytes::set_u64(buf, off + 8, v.lo());
  return off + 16;
}

int compare(const t& a, const t& b) { return base::ip::compare(a, b); }

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "AAAA {}", v); }

}  // namespace dns::aaaa
