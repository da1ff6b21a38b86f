/*
 * Hands decoding to the generic record reader and printing to the SVCB printer, supplying the
 * HTTPS description and name.
 */
#include "dns/rr/https.hpp"

namespace dns::https {

result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_nothrow_with<desc>(m, bytes, off, len);
}

void pp(base::pretty::out& o, const t& v) { svcb::pp_as(o, "HTTPS", v); }

}  // namespace dns::https
