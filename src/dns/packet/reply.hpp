// Whether a received reply answers a request that was sent: the request is a
// request, the reply a reply, and both carry the same id, operation and
// question.  Header flags, rcode, sections, EDNS and TSIG are not compared.
#pragma once

#include <cstdint>
#include <expected>
#include <variant>

#include "base/pretty.hpp"
#include "dns/packet/packet.hpp"
#include "dns/packet/question.hpp"

namespace dns::packet {

// The request passed in is not a request.
struct Expected_request {};
// The reply passed in holds request data.
struct Not_a_reply {
  packet::request data;
};
struct Id_mismatch {
  std::uint16_t request;
  std::uint16_t reply;
};
struct Operation_mismatch {
  packet::request request;
  packet::reply reply;
};
struct Question_mismatch {
  question::t request;
  question::t reply;
};

using mismatch = std::variant<Expected_request, Not_a_reply, Id_mismatch, Operation_mismatch, Question_mismatch>;

// "expected request", "expected a reply, got a request {}",
// "id mismatch, expected {:04X} got {:04X}", "operation mismatch, request {}
// reply {}", "question mismatch, expected {} got {}"; request and reply data
// with pp_request and pp_reply, questions with question::pp.
void pp_mismatch(base::pretty::out& o, const mismatch& m);

// True when both data imply the same opcode (opcode_data).
bool opcode_match(const data& a, const data& b);

// The received reply's data when it answers the sent request; else the first failing test,
// in the order of the mismatch alternatives.  Questions are compared ignoring
// letter case; a name that matches only that way is logged as a warning
// through dns::log_src().
[[nodiscard]] std::expected<packet::reply, mismatch> reply_matches_request(const t& sent, const t& received);

}  // namespace dns::packet
