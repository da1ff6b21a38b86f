/*
 * Converts a message's question between wire bytes, the question type and printed text, and puts
 * questions in order. Decoding reads name, type and class with decode_ntc, the step the record
 * sections share, then narrows the wire type to the four kinds a question can hold. Encoding
 * widens it again with to_rr to get the number. The class is checked on decode and written as IN
 * on encode, so the question does not store it.
 */
#include "dns/packet/question.hpp"

#include <fmt/format.h>

#include "dns/class.hpp"
#include "dns/core.hpp"
#include "dns/packet/section.hpp"

namespace dns::packet::question {

t create(const name::t& n, const rr_map::k& key) { return t{n, rr_map::K{key}}; }

rr_map::rr to_rr(const type& x) {
  return std::visit([](const auto& v) -> rr_map::rr { return v; }, x);
}

void pp_qtype(base::pretty::out& o, const type& x) { rr_map::pp_rr(o, to_rr(x)); }
type to_type(const qtype_t& x) {
  return std::visit([](const auto& v) -> type { return v; }, x);
}

int compare_qtype(const qtype_t& a, const qtype_t& b) {
  // Any has index 0 and K index 1, so the lower index is the greater value here: Any against K
  // gives 0 < 1 and returns 1.
  if (a.index() != b.index()) return a.index() < b.index() ? 1 : -1;  // Any above every K
  if (const auto* ka = std::get_if<rr_map::K>(&a)) return rr_map::comparek(ka->key, std::get<rr_map::K>(b).key);
  return 0;
}

std::optional<qtype_t> qtype(const t& q) {
  if (std::holds_alternative<rr_map::Any>(q.type)) return rr_map::Any{};
  if (const auto* k = std::get_if<rr_map::K>(&q.type)) return *k;
  return std::nullopt;
}

void pp(base::pretty::out& o, const t& q) {
  base::domain_name::pp(o, q.name);
  base::pretty::text(o, " ");
  pp_qtype(o, q.type);
  base::pretty::text(o, "?");
}

namespace {
int compare_type(const type& a, const type& b) {
  // The order of the alternatives in the type variant is the sort order, so moving one changes how
  // questions sort.
  if (a.index() != b.index()) return compare_int(a.index(), b.index());
  if (const auto* ka = std::get_if<rr_map::K>(&a)) return rr_map::comparek(ka->key, std::get<rr_map::K>(b).key);
  return 0;
}
}  // namespace

int compare(const t& a, const t& b) {
  return chain_compare(base::domain_name::compare(a.name, b.name), compare_type(a.type, b.type));
}

result<decoded> decode(name::offset_map& m, std::string_view bytes, int off) {
  auto r = decode_ntc(m, bytes, off);
  if (!r) return std::unexpected(std::move(r.error()));
  auto& [x, end] = *r;
  auto cls = class_::of_int(x.cls, end);
  if (!cls) return std::unexpected(std::move(cls.error()));
  type qt;
  // This test has to come before the visit, which skips both kinds and would leave qt at its
  // default, Ixfr.
  if (std::holds_alternative<rr_map::Edns>(x.type) || std::holds_alternative<rr_map::Tsig>(x.type))
    return malformed(end, fmt::format("bad RRTYp in question {}", base::pretty::with(rr_map::pp_rr, x.type)));
  if (*cls != class_::t::IN) return not_implemented(end, fmt::format("bad class in question 0x{:x}", x.cls));
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (!std::is_same_v<V, rr_map::Edns> && !std::is_same_v<V, rr_map::Tsig>) qt = v;
      },
      x.type);
  return decoded{t{std::move(x.name), qt}, end};
}

result<decoded> decode(std::string_view bytes) {
  name::offset_map m;
  return question::decode(m, bytes, 12);
}

void encode(wire::writer& w, const t& q) {
  // The name may be compressed but keeps its letter case.
  w.name_rules(true, false);
  w.name(q.name);
  w.u16(static_cast<std::uint16_t>(rr_map::rr_to_int(to_rr(q.type))));
  w.u16(static_cast<std::uint16_t>(class_::to_int(class_::t::IN)));
}

}  // namespace dns::packet::question
