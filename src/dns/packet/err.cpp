/*
 * Turns decode errors into message errors and renders message errors as text. of_decode_err widens
 * a decode_err into the larger err variant, and pp_err selects a printer by the type of the
 * alternative held. No state is kept between calls.
 */
#include "dns/packet/err.hpp"

namespace dns::packet {

err of_decode_err(decode_err e) {
  // Each alternative moves into err through the variant's converting constructor, so a type added
  // to decode_err needs a matching one in err or the build breaks here.
  return std::visit([](auto&& x) -> err { return std::move(x); }, std::move(e));
}

void pp(base::pretty::out& o, const Notify_ack_answer_count& e) {
  base::pretty::print(o, "notify ack answer count is {}", e.count);
}
void pp(base::pretty::out& o, const Notify_ack_authority_count& e) {
  base::pretty::print(o, "notify ack authority count is {}", e.count);
}
void pp(base::pretty::out& o, const Notify_answer_count& e) {
  base::pretty::print(o, "notify answer count is {}", e.count);
}
void pp(base::pretty::out& o, const Notify_authority_count& e) {
  base::pretty::print(o, "notify authority count is {}", e.count);
}
void pp(base::pretty::out& o, const Query_answer_count& e) {
  base::pretty::print(o, "query answer count is {}", e.count);
}
void pp(base::pretty::out& o, const Query_authority_count& e) {
  base::pretty::print(o, "query authority count is {}", e.count);
}
void pp(base::pretty::out& o, const Rcode_cant_change& e) {
  base::pretty::text(o, "edns tried to change rcode from noerror to ");
  // This rcode is the one asked for; in the next printer it is the one already set.
  rcode::pp(o, e.rcode);
}
void pp(base::pretty::out& o, const Rcode_error_cant_noerror& e) {
  base::pretty::text(o, "edns tried to change rcode from ");
  rcode::pp(o, e.rcode);
  base::pretty::text(o, " to noerror");
}
void pp(base::pretty::out& o, const Request_rcode& e) {
  base::pretty::text(o, "query with rcode ");
  rcode::pp(o, e.rcode);
  base::pretty::text(o, " (must be noerr)");
}
void pp(base::pretty::out& o, const Truncated_request&) { base::pretty::text(o, "truncated request"); }
void pp(base::pretty::out& o, const Update_ack_answer_count& e) {
  base::pretty::print(o, "update ack answer count is {}", e.count);
}
void pp(base::pretty::out& o, const Update_ack_authority_count& e) {
  base::pretty::print(o, "update ack authority count is {}", e.count);
}

void pp_err(base::pretty::out& o, const err& e) {
  // Ordinary lookup stops at the pp overloads of this namespace, so printers for the types taken
  // from dns must be found through the argument's own namespace.
  std::visit([&](const auto& x) { pp(o, x); }, e);
}

}  // namespace dns::packet
