// A whole DNS message: header, question, the data of one kind, the other
// additional records, and optional EDNS and TSIG data.
//
// The query bit, the operation code and the response code are not stored:
// they follow from the data (opcode_data, rcode_data, is_request), so every
// encoder, signer and printer derives them the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "base/pretty.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/opcode.hpp"
#include "dns/packet/answer.hpp"
#include "dns/packet/axfr.hpp"
#include "dns/packet/err.hpp"
#include "dns/packet/header.hpp"
#include "dns/packet/ixfr.hpp"
#include "dns/packet/question.hpp"
#include "dns/packet/section.hpp"
#include "dns/packet/update.hpp"
#include "dns/rcode.hpp"
#include "dns/rr/edns.hpp"
#include "dns/rr/soa.hpp"
#include "dns/rr/tsig.hpp"

namespace dns::packet {

// Requests.
struct Query {};
struct Axfr_request {};
struct Notify {
  std::optional<soa::t> soa;  // the SOA the notifier announced, if any
};
struct Ixfr_request {
  soa::t soa;  // the SOA the requester holds
};
struct Update {
  update::t update;
};

// Replies.
struct Answer {
  answer::t answer;
};
struct Notify_ack {};
struct Update_ack {};
struct Axfr_reply {
  axfr::t axfr;
};
struct Axfr_partial_reply {
  axfr::pos pos;
  name_rr_map::t data;
};
struct Ixfr_reply {
  ixfr::t ixfr;
};
struct Rcode_error {
  rcode::t rcode;  // never NoError in a decoded message
  opcode::t opcode;
  std::optional<answer::t> answer;
};

// The request alternatives come first; is_request tells the groups apart.
using data = std::variant<Query, Axfr_request, Notify, Ixfr_request, Update, Answer, Notify_ack, Update_ack,
                          Axfr_reply, Axfr_partial_reply, Ixfr_reply, Rcode_error>;
using request = std::variant<Query, Axfr_request, Notify, Ixfr_request, Update>;
using reply = std::variant<Answer, Notify_ack, Update_ack, Axfr_reply, Axfr_partial_reply, Ixfr_reply, Rcode_error>;

// A request (the wire QR bit clear) or a reply.
bool is_request(const data& d);
std::optional<request> to_request(const data& d);
std::optional<reply> to_reply(const data& d);

// The TSIG record of a message: key name, TSIG data, and the offset of the
// record in the received message (where its signed part ends).
using tsig_rr = tsig_at;

struct t {
  header::t header;
  question::t question;
  packet::data data;
  name_rr_map::t additional;
  std::optional<edns::t> edns;
  std::optional<tsig_rr> tsig;
};

struct create_opts {
  name_rr_map::t additional = {};
  std::optional<edns::t> edns = std::nullopt;
  std::optional<tsig_rr> tsig = std::nullopt;
};
// Any combination is accepted; nothing is checked.
t create(header::t h, question::t q, packet::data d, create_opts o = {});
t with_edns(t m, std::optional<edns::t> e);

opcode::t opcode_data(const data& d);
rcode::t rcode_data(const data& d);
// The smallest TTL of an answer's sections (of an error answer's, when it
// carries them), 0 for every other kind.
std::int32_t minimum_ttl(const data& d);
// The data kept for a received message whose final response code is r, or
// Rcode_cant_change / Rcode_error_cant_noerror.
[[nodiscard]] std::expected<data, err> with_rcode(data d, rcode::t r);

bool equal_request(const request& a, const request& b);
bool equal_reply(const reply& a, const reply& b);
bool equal_data(const data& a, const data& b);
bool eq_tsig(const tsig_rr& a, const tsig_rr& b);
bool equal(const t& a, const t& b);

void pp_request(base::pretty::out& o, const request& r);
void pp_reply(base::pretty::out& o, const reply& r);
void pp_pos(base::pretty::out& o, const axfr::pos& p);
void pp_data(base::pretty::out& o, const data& d);
void pp_tsig(base::pretty::out& o, const tsig_rr& x);
void pp_header(base::pretty::out& o, const t& m);
void pp(base::pretty::out& o, const t& m);

}  // namespace dns::packet
