#include "dns/packet/decode.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "base/log.hpp"
#include "dns/core.hpp"
#include "dns/opcode.hpp"

namespace dns::packet {

namespace {

template <typename E>
std::unexpected<err> fail(E e) {
  return std::unexpected<err>(err(std::move(e)));
}

// For errors of the header, question, section and rcode readers, which of_decode_err converts;
// fail wraps the errors this code raises itself.
std::unexpected<err> fail_decode(decode_err e) { return std::unexpected<err>(of_decode_err(std::move(e))); }

// The section counts; the header decoder has checked that 12 bytes are there.
struct counts {
  int qd, an, ns, ar;
};

counts read_counts(std::string_view bytes) {
  // Each count is two bytes, high byte first: 00 02 at offset 6 gives an = 2.
  return {base::bytes::get_u16(bytes, 4), base::bytes::get_u16(bytes, 6), base::bytes::get_u16(bytes, 8),
          base::bytes::get_u16(bytes, 10)};
}

// The data of a message and where its additional section begins.
struct sections {
  packet::data data;
  int end;
  // The defaults suit kinds that set only data and end: their additional section is read, and one
  // that ends early is an error.
  bool complete = true;             // false: a section was cut short, no additional section
  bool truncation_allowed = false;  // the additional section may end early
};

std::unexpected<err> unsupported_opcode(opcode::t op) {
  return fail(Not_implemented{2, fmt::format("unsupported opcode {}", op)});
}

// Null when the map has no SOA under n. Callers copy the SOA out while the decoded sections still
// live.
const soa::t* soa_of(const name_rr_map::t& m, const name::t& n) { return name_rr_map::find(m, n, rr_map::Soa); }

std::expected<sections, err> request(const header::decoded& h, const counts& c, const question::t& q,
                                     std::string_view bytes, name::offset_map& m, int off) {
  if (h.rcode != rcode::t::NoError) return fail(Request_rcode{h.rcode});
  if (h.header.flags.contains(flag::Truncation)) return fail(Truncated_request{});
  switch (h.opcode) {
    case opcode::t::Query: {
      if (c.an != 0) return fail(Query_answer_count{c.an});
      // Must come before the NSCOUNT 0 test below, which would refuse the one authority record an
      // IXFR request carries.
      if (std::holds_alternative<rr_map::Ixfr>(q.type)) {
        if (c.ns != 1) return fail(Query_authority_count{c.ns});
        auto a = answer::decode(h.header, bytes, m, off);
        if (!a) return fail_decode(std::move(a.error()));
        const soa::t* s = soa_of(a->data.authority, q.name);
        if (!s) return fail(Malformed{a->end, "ixfr request without soa"});
        return sections{Ixfr_request{*s}, a->end};
      }
      if (c.ns != 0) return fail(Query_authority_count{c.ns});
      // With both counts 0 there is nothing to read, so the additional section begins right after
      // the question.
      if (std::holds_alternative<rr_map::Axfr>(q.type)) return sections{Axfr_request{}, off};
      return sections{Query{}, off};
    }
    case opcode::t::Notify: {
      if (c.an > 1) return fail(Notify_answer_count{c.an});
      if (c.ns != 0) return fail(Notify_authority_count{c.ns});
      auto a = answer::decode(h.header, bytes, m, off);
      if (!a) return fail_decode(std::move(a.error()));
      // An answer record that is not an SOA under the question's name is no error: the notify then
      // simply carries no SOA.
      const soa::t* s = soa_of(a->data.answer, q.name);
      return sections{Notify{s ? std::optional<soa::t>(*s) : std::nullopt}, a->end};
    }
    case opcode::t::Update: {
      auto u = update::decode(q, bytes, m, off);
      if (!u) return fail_decode(std::move(u.error()));
      return sections{Update{std::move(u->data)}, u->end};
    }
    case opcode::t::IQuery:
    case opcode::t::Status: break;
  }
  return unsupported_opcode(h.opcode);
}

std::expected<sections, err> error_reply(const header::decoded& h, std::string_view bytes, name::offset_map& m,
                                         int off) {
  auto a = answer::decode(h.header, bytes, m, off);
  if (!a) return fail_decode(std::move(a.error()));
  std::optional<answer::t> kept;
  // Moves only the data; the end offset and the two flags read below are separate members and stay
  // valid.
  if (!answer::is_empty(a->data)) kept = std::move(a->data);
  return sections{Rcode_error{h.rcode, h.opcode, std::move(kept)}, a->end, a->complete, a->truncation_allowed};
}

std::expected<sections, err> reply(const header::decoded& h, const counts& c, const question::t& q,
                                   std::string_view bytes, name::offset_map& m, int off) {
  // Tested before the opcode, so an error reply to Status is still decoded while a NoError one is
  // refused.
  if (h.rcode != rcode::t::NoError) return error_reply(h, bytes, m, off);
  const bool tc = h.header.flags.contains(flag::Truncation);
  switch (h.opcode) {
    case opcode::t::Query: {
      if (std::holds_alternative<rr_map::Axfr>(q.type)) {
        // 8 is the offset of NSCOUNT in the header, the field at fault.
        if (c.ns != 0) return fail(Malformed{8, fmt::format("AXFR with aucount {} > 0", c.ns)});
        auto a = axfr::decode(tc, bytes, m, off, c.an);
        if (!a) return fail_decode(std::move(a.error()));
        if (auto* whole = std::get_if<axfr::t>(&a->reply)) return sections{Axfr_reply{std::move(*whole)}, a->end};
        // The reply variant has two alternatives, so one that is not the whole zone must be a part
        // and this get cannot throw.
        auto& part = std::get<axfr::partial>(a->reply);
        return sections{Axfr_partial_reply{std::move(part.pos), std::move(part.data)}, a->end};
      }
      if (std::holds_alternative<rr_map::Ixfr>(q.type)) {
        if (c.ns != 0) return fail(Malformed{8, fmt::format("IXFR with aucount {} > 0", c.ns)});
        auto x = ixfr::decode(tc, bytes, m, off, c.an);
        if (!x) return fail_decode(std::move(x.error()));
        return sections{Ixfr_reply{std::move(x->value)}, x->end};
      }
      auto a = answer::decode(h.header, bytes, m, off);
      if (!a) return fail_decode(std::move(a.error()));
      // Passes both flags on, since an answer may have been cut short before or inside its
      // additional section.
      return sections{Answer{std::move(a->data)}, a->end, a->complete, a->truncation_allowed};
    }
    case opcode::t::Notify:
      if (c.an != 0) return fail(Notify_ack_answer_count{c.an});
      if (c.ns != 0) return fail(Notify_ack_authority_count{c.ns});
      return sections{Notify_ack{}, off};
    case opcode::t::Update:
      if (c.an != 0) return fail(Update_ack_answer_count{c.an});
      if (c.ns != 0) return fail(Update_ack_authority_count{c.ns});
      return sections{Update_ack{}, off};
    case opcode::t::IQuery:
    case opcode::t::Status: break;
  }
  return unsupported_opcode(h.opcode);
}

// How the sections of a reply whose header says NoError are read: by the
// reply's kind, or as an error answer's.  A response code of 16 or more
// travels with its low four bits in the header and the rest in the OPT
// record; for BADVERS (16) the header says NoError, so only the additional
// section tells that the reply is an error answer.
enum class reading { by_kind, as_error };

std::expected<t, err> decode_message(std::string_view bytes, reading how) {
  auto h = header::decode(bytes);
  if (!h) return fail_decode(std::move(h.error()));
  const counts c = read_counts(bytes);
  if (c.qd != 1) return fail(Malformed{4, "question count not one"});
  name::offset_map m;
  auto q = question::decode(m, bytes, header::length);
  if (!q) return fail_decode(std::move(q.error()));
  const bool noerror_reply = !h->query && h->rcode == rcode::t::NoError;
  const bool by_kind = noerror_reply && how == reading::by_kind;
  auto s = h->query  ? request(*h, c, q->q, bytes, m, q->end)
           : by_kind ? reply(*h, c, q->q, bytes, m, q->end)
                     : error_reply(*h, bytes, m, q->end);
  if (!s) {
    // The kind's rules do not hold for an error answer: read it as one, and
    // keep that reading when the OPT record makes its code an error.
    if (by_kind) {
      if (auto e = decode_message(bytes, reading::as_error)) return e;
    }
    return std::unexpected(std::move(s.error()));
  }
  auto extra = decode_additional(m, bytes, s->end, c.ar, s->complete, s->truncation_allowed);
  if (!extra) return std::unexpected(std::move(extra.error()));
  auto rc = ext_rcode(h->rcode, extra->edns, s->end);
  if (!rc) return std::unexpected(std::move(rc.error()));
  if (noerror_reply && *rc != rcode::t::NoError && !std::holds_alternative<Rcode_error>(s->data)) {
    // The OPT record makes the reply an error answer: its sections again, as
    // an error answer's, before the same additional section.
    name::offset_map again;
    auto q2 = question::decode(again, bytes, header::length);
    if (!q2) return fail_decode(std::move(q2.error()));
    auto as_error = error_reply(*h, bytes, again, q2->end);
    if (!as_error) return std::unexpected(std::move(as_error.error()));
    s->data = std::move(as_error->data);
  }
  auto d = with_rcode(std::move(s->data), *rc);
  if (!d) return std::unexpected(std::move(d.error()));
  return create(h->header, std::move(q->q), std::move(*d),
                {std::move(extra->map), std::move(extra->edns), std::move(extra->tsig)});
}

}  // namespace

std::expected<additional, err> decode_additional(name::offset_map& m, std::string_view bytes, int off, int arcount,
                                                 bool complete, bool truncation_allowed) {
  additional acc;
  // After a cut, off does not mark the start of an additional section, and reading from it would
  // take other bytes for records.
  if (!complete) return acc;
  auto r = decode_n_additional(m, bytes, off, acc, arcount);
  if (!r) return fail_decode(std::move(r.error()));
  if (!r->full) {
    base::log::warn(log_src(), "truncated packet (allowed? {})", truncation_allowed);
    // acc was filled in place, so returning it below keeps the records read before the cut.
    if (!truncation_allowed) return fail(Partial{});
    return acc;
  }
  if (static_cast<std::size_t>(r->end) < bytes.size()) {
    const std::string_view rest = bytes.substr(static_cast<std::size_t>(r->end));
    base::log::debug(log_src(), "(ignoring) received {} extra bytes {} at the end of additional", rest.size(),
                     base::pretty::with(base::hex::pp_plain, rest));
  }
  return acc;
}

std::expected<rcode::t, err> ext_rcode(rcode::t header_rcode, const std::optional<edns::t>& e, int off) {
  if (!e || e->extended_rcode <= 0) return header_rcode;
  // Undoes the split made when encoding: rcode 19 is sent as 3 in the header and 1 in the OPT
  // record, and 3 + 16 * 1 gives 19 again.
  auto r = rcode::of_int(rcode::to_int(header_rcode) + 16 * e->extended_rcode, off);
  if (!r) return fail_decode(std::move(r.error()));
  return *r;
}

std::expected<t, err> decode(std::string_view bytes) {
  // The section readers report data that ends early as Partial; a reader
  // that runs out all the same still ends in Partial, never in a throw.
  try {
    return decode_message(bytes, reading::by_kind);
  } catch (const base::bytes::out_of_range&) {
    return fail(Partial{});
  }
}

}  // namespace dns::packet
