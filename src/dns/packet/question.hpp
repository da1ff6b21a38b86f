// The single question of a message: a domain name and a question type.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr_map.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/writer.hpp"

namespace dns::packet::question {

// What a question asks for.  OPT and TSIG never stand in a question.  The
// alternatives are in question-type order: Ixfr, Axfr, record types by key,
// Any.
using type = std::variant<rr_map::Ixfr, rr_map::Axfr, rr_map::K, rr_map::Any>;
// The question types of an ordinary query.
using qtype_t = std::variant<rr_map::Any, rr_map::K>;

struct t {
  name::t name;  // any name; no host-name check
  question::type type;
};

// (n, K key): the update tool's (zone, SOA) question.
t create(const name::t& n, const rr_map::k& key);

// The type as met on the wire.
rr_map::rr to_rr(const type& x);
// As rr_map::pp_rr: "IXFR", "AXFR", "ANY" or the key's name.
void pp_qtype(base::pretty::out& o, const type& x);
// A query type as a question type.
type to_type(const qtype_t& x);
// Any equals Any and is greater than every K; two K by key.
int compare_qtype(const qtype_t& a, const qtype_t& b);
// The type for Any and K; none for Axfr and Ixfr.
std::optional<qtype_t> qtype(const t& q);

// "{name} {type}?".
void pp(base::pretty::out& o, const t& q);
// By name (domain-name order, ignoring case), then Ixfr < Axfr < K by key < Any.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

struct decoded {
  t q;
  int end;  // offset after the question's class
};
// The question at off, names recorded in m.  Errors at the offset after the
// class: the class lookup's Not_implemented, Malformed "bad RRTYp in
// question {}" for OPT and TSIG, Not_implemented "bad class in question
// 0x{:x}" for a class other than IN.
[[nodiscard]] result<decoded> decode(name::offset_map& m, std::string_view bytes, int off = 12);
// The same at offset 12 with a fresh offset map.
[[nodiscard]] result<decoded> decode(std::string_view bytes);

// Name (compressed), type and class IN at the writer's position.  Throws
// base::bytes::out_of_range past the writer's limit.
void encode(wire::writer& w, const t& q);

}  // namespace dns::packet::question
