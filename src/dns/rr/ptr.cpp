/*
 * Forwards decoding, encoding, ordering and canonical form to desc or to the rr templates built on
 * it, so those rules live in one place; only the "PTR " prefix is added here.
 */
#include "dns/rr/ptr.hpp"

namespace dns::ptr {

result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_nothrow_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress) {
  return rr::encode_with<desc>(v, m, buf, off, compress);
}

int compare(const t& a, const t& b) { return desc::compare(a, b); }

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "PTR {}", v); }

t canonical(const t& v) { return desc::canonical(v); }

}  // namespace dns::ptr
