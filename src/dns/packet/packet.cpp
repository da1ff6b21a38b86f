/*
 * Works on the data of a message as one variant in which the request alternatives come first and
 * the replies after them. is_request tells the two apart by index, and to_request and to_reply
 * narrow the value for the comparers and printers of each side. The query bit, opcode and rcode
 * are derived from the data, so changing an rcode means changing the data, as with_rcode does.
 * Functions that alter a value take it by copy and return the result.
 */
#include "dns/packet/packet.hpp"

#include <algorithm>

namespace dns::packet {

namespace {

// is_request relies on data listing the alternatives of request first. The assertion checks that
// Update, at the last request position, is where it should be; a new request type must go into
// both variants at the same place.
constexpr std::size_t request_count = std::variant_size_v<request>;
static_assert(std::is_same_v<std::variant_alternative_t<request_count - 1, data>, Update>);

// The answer sections an error answer may carry, compared like answers.
bool equal_opt_answer(const std::optional<answer::t>& a, const std::optional<answer::t>& b) {
  // Past this line both hold a value, so the dereferences below are valid.
  if (!a || !b) return !a && !b;
  return answer::equal(*a, *b);
}

std::int32_t min_ttl(const answer::t& a) {
  // The sections' own minimum, 0 for an empty one, the smaller of the two.
  auto m1 = name_rr_map::minimum_ttl(a.answer).value_or(0);
  auto m2 = name_rr_map::minimum_ttl(a.authority).value_or(0);
  // Minimum TTLs of 300 and 60 give 60; 300 with an empty authority section gives 0.
  return std::min(m1, m2);
}

}  // namespace

bool is_request(const data& d) { return d.index() < request_count; }

std::optional<request> to_request(const data& d) {
  if (!is_request(d)) return std::nullopt;
  return std::visit(
      [](const auto& x) -> std::optional<request> {
        using X = std::decay_t<decltype(x)>;
        // std::visit compiles the lambda for every alternative of data, so types that request
        // cannot hold need a branch too, although the index test above has turned them away at run
        // time. The result is a copy.
        if constexpr (std::is_constructible_v<request, X>) return request(x);
        else return std::nullopt;
      },
      d);
}

// For a given data just one of to_request and to_reply holds a value, which is why callers may
// dereference the right one after asking is_request.
std::optional<reply> to_reply(const data& d) {
  if (is_request(d)) return std::nullopt;
  return std::visit(
      [](const auto& x) -> std::optional<reply> {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_constructible_v<reply, X>) return reply(x);
        else return std::nullopt;
      },
      d);
}

t create(header::t h, question::t q, packet::data d, create_opts o) {
  return t{std::move(h), std::move(q), std::move(d), std::move(o.additional), std::move(o.edns), std::move(o.tsig)};
}

t with_edns(t m, std::optional<edns::t> e) {
  m.edns = std::move(e);
  return m;
}

opcode::t opcode_data(const data& d) {
  return std::visit(
      [](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        // Zone transfer types fall to the last branch, as they use the Query opcode. An
        // Rcode_error carries its own opcode, because its type does not tell which kind of request
        // it answers.
        if constexpr (std::is_same_v<X, Notify> || std::is_same_v<X, Notify_ack>) return opcode::t::Notify;
        else if constexpr (std::is_same_v<X, Update> || std::is_same_v<X, Update_ack>) return opcode::t::Update;
        else if constexpr (std::is_same_v<X, Rcode_error>) return x.opcode;
        else return opcode::t::Query;
      },
      d);
}

rcode::t rcode_data(const data& d) {
  if (const auto* e = std::get_if<Rcode_error>(&d)) return e->rcode;
  return rcode::t::NoError;
}

// 0 is also the result for data without an answer to look at, such as a request or an Rcode_error
// with no answer.
std::int32_t minimum_ttl(const data& d) {
  if (const auto* a = std::get_if<Answer>(&d)) return min_ttl(a->answer);
  if (const auto* e = std::get_if<Rcode_error>(&d); e && e->answer) return min_ttl(*e->answer);
  return 0;
}

// Keeps an error rcode tied to Rcode_error data. On an Rcode_error holding rcode 3, r = 16
// replaces the 3, while NoError fails and reports the 3. On an Answer, r = 16 fails and reports
// the 16, while NoError returns the data unchanged.
std::expected<data, err> with_rcode(data d, rcode::t r) {
  auto* e = std::get_if<Rcode_error>(&d);
  if (r == rcode::t::NoError) {
    if (e) return std::unexpected(err(Rcode_error_cant_noerror{e->rcode}));
    return d;
  }
  if (!e) return std::unexpected(err(Rcode_cant_change{r}));
  // e points into d, so this changes the value about to be returned.
  e->rcode = r;
  return d;
}

bool equal_request(const request& a, const request& b) {
  // Equal indexes guarantee that std::get<X>(b) below finds the same alternative; it would throw
  // otherwise.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        const auto& y = std::get<X>(b);
        if constexpr (std::is_same_v<X, Notify>) {
          // Two notifies without an SOA are equal; one with and one without are not.
          if (!x.soa || !y.soa) return !x.soa && !y.soa;
          return soa::compare(*x.soa, *y.soa) == 0;
        } else if constexpr (std::is_same_v<X, Ixfr_request>) {
          return soa::compare(x.soa, y.soa) == 0;
        } else if constexpr (std::is_same_v<X, Update>) {
          return update::equal(x.update, y.update);
        } else {
          // For Query and Axfr_request the matching type alone decides.
          return true;
        }
      },
      a);
}

// A reply type not named in the chain, such as Notify_ack, counts as equal by type alone, so a new
// one with a payload needs its own branch.
bool equal_reply(const reply& a, const reply& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        const auto& y = std::get<X>(b);
        if constexpr (std::is_same_v<X, Answer>) return answer::equal(x.answer, y.answer);
        else if constexpr (std::is_same_v<X, Axfr_reply>) return axfr::equal(x.axfr, y.axfr);
        else if constexpr (std::is_same_v<X, Axfr_partial_reply>)
          return axfr::equal(x.pos, y.pos) && name_rr_map::equal(x.data, y.data);
        else if constexpr (std::is_same_v<X, Ixfr_reply>) return ixfr::equal(x.ixfr, y.ixfr);
        else if constexpr (std::is_same_v<X, Rcode_error>)
          return rcode::compare(x.rcode, y.rcode) == 0 && opcode::compare(x.opcode, y.opcode) == 0 &&
                 equal_opt_answer(x.answer, y.answer);
        else return true;
      },
      a);
}

bool equal_data(const data& a, const data& b) {
  if (is_request(a) != is_request(b)) return false;
  // Both values are on the same side by now, so both optionals are filled.
  if (is_request(a)) return equal_request(*to_request(a), *to_request(b));
  return equal_reply(*to_reply(a), *to_reply(b));
}

bool eq_tsig(const tsig_rr& a, const tsig_rr& b) {
  // off takes part, so the same key name and tsig with a different off compare unequal.
  return base::domain_name::equal(a.key_name, b.key_name) && tsig::equal(a.tsig, b.tsig) && a.off == b.off;
}

bool equal(const t& a, const t& b) {
  if (header::compare(a.header, b.header) != 0) return false;
  if (question::compare(a.question, b.question) != 0) return false;
  if (!name_rr_map::equal(a.additional, b.additional)) return false;
  // Presence is compared first, so *b.edns is reached only when both sides hold a value; two
  // messages without EDNS pass. The TSIG test below works the same way.
  if (a.edns.has_value() != b.edns.has_value() || (a.edns && edns::compare(*a.edns, *b.edns) != 0)) return false;
  if (a.tsig.has_value() != b.tsig.has_value() || (a.tsig && !eq_tsig(*a.tsig, *b.tsig))) return false;
  return equal_data(a.data, b.data);
}

void pp_request(base::pretty::out& o, const request& r) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Query>) {
          base::pretty::text(o, "query");
        } else if constexpr (std::is_same_v<X, Axfr_request>) {
          base::pretty::text(o, "axfr request");
        } else if constexpr (std::is_same_v<X, Notify>) {
          if (x.soa) base::pretty::print(o, "notify {}", *x.soa);
          else base::pretty::text(o, "notify no");
        } else if constexpr (std::is_same_v<X, Ixfr_request>) {
          base::pretty::print(o, "ixfr request {}", x.soa);
        } else {
          // Update is the case left over; a new request type without an update member would fail
          // to compile here.
          base::pretty::print(o, "update {}", base::pretty::with(update::pp, x.update));
        }
      },
      r);
}

void pp_pos(base::pretty::out& o, const axfr::pos& p) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, axfr::First>) base::pretty::print(o, "first {}", x.soa);
        else if constexpr (std::is_same_v<X, axfr::Last>) base::pretty::print(o, "last {}", x.soa);
        else base::pretty::text(o, "middle");
      },
      p);
}

void pp_reply(base::pretty::out& o, const reply& r) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Answer>) {
          answer::pp(o, x.answer);
        } else if constexpr (std::is_same_v<X, Notify_ack>) {
          base::pretty::text(o, "notify ack");
        } else if constexpr (std::is_same_v<X, Update_ack>) {
          base::pretty::text(o, "update ack");
        } else if constexpr (std::is_same_v<X, Axfr_reply>) {
          axfr::pp(o, x.axfr);
        } else if constexpr (std::is_same_v<X, Axfr_partial_reply>) {
          base::pretty::print(o, "AXFR (partial {}) {}", base::pretty::with(pp_pos, x.pos), x.data);
        } else if constexpr (std::is_same_v<X, Ixfr_reply>) {
          ixfr::pp(o, x.ixfr);
        } else {
          // Rcode_error is the case left over. Its answer is optional, so the text ends either
          // with the sections or with "no data".
          base::pretty::print(o, "rcode {} op {} q ", x.rcode, x.opcode);
          if (x.answer) answer::pp(o, *x.answer);
          else base::pretty::text(o, "no data");
        }
      },
      r);
}

void pp_data(base::pretty::out& o, const data& d) {
  if (is_request(d)) pp_request(o, *to_request(d));
  else pp_reply(o, *to_reply(d));
}

void pp_tsig(base::pretty::out& o, const tsig_rr& x) {
  base::pretty::print(o, "tsig {} {} {}", x.key_name, x.tsig, x.off);
}

void pp_header(base::pretty::out& o, const t& m) {
  // The decoded header is put together from the data for printing, so the text shows the kind,
  // opcode and rcode that the data implies.
  header::pp(o, header::decoded{m.header, is_request(m.data), opcode_data(m.data), rcode_data(m.data)});
}

void pp(base::pretty::out& o, const t& m) {
  // The text stops after the EDNS label because the value is optional: the branch below adds
  // either the record or "no", and TSIG follows the same pattern.
  base::pretty::print(o, "header {} question {} data {} additional {} EDNS ", base::pretty::with(pp_header, m),
                      m.question, base::pretty::with(pp_data, m.data), m.additional);
  if (m.edns) edns::pp(o, *m.edns);
  else base::pretty::text(o, "no");
  base::pretty::text(o, " TSIG ");
  if (m.tsig) pp_tsig(o, *m.tsig);
  else base::pretty::text(o, "no");
}

}  // namespace dns::packet
