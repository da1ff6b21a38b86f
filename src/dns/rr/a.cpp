#include "dns/rr/a.hpp"

#include "base/bytes.hpp"

namespace dns::a {

result<std::pair<t, int>> decode_exn(name::offset_map& /*m*/, std::string_view bytes, int off, int /*len*/) {
  return std::pair{t::of_int32(base::bytes::get_u32(bytes, off)), off + 4};
}

int encode(const t& v, name::name_offset_map& /*m*/, std::string& buf, int off) {
  base::bytes::set_u32(buf, off, v.to_int32());
  return off + 4;
}

int compare(const t& a, const t& b) { return base::ip::compare(a, b); }

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "A {}", v); }

}  // namespace dns::a
