/*
 * Renders decode errors as text: pp_err visits the variant and overload resolution picks the
 * printer of the alternative held, so each alternative needs a pp overload. Leftover prints its
 * text before its offset, the reverse of Malformed.
 */
#include "dns/err.hpp"

namespace dns {

void pp(base::pretty::out& o, const Partial&) { base::pretty::text(o, "partial"); }
void pp(base::pretty::out& o, const Malformed& e) { base::pretty::print(o, "malformed at {}: {}", e.off, e.text); }
void pp(base::pretty::out& o, const Not_implemented& e) {
  base::pretty::print(o, "not implemented at {}: {}", e.off, e.text);
}
void pp(base::pretty::out& o, const Leftover& e) { base::pretty::print(o, "leftover {} at {}", e.text, e.off); }
void pp(base::pretty::out& o, const Bad_edns_version& e) { base::pretty::print(o, "bad edns version {}", e.version); }

void pp_err(base::pretty::out& o, const decode_err& e) {
  std::visit([&](const auto& x) { pp(o, x); }, e);
}

}  // namespace dns
