// The errors of decoding a whole message: the decode errors of every
// reader, and the rules a message of each kind must keep.
#pragma once

#include <variant>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rcode.hpp"

namespace dns::packet {

using dns::Bad_edns_version;
using dns::Leftover;
using dns::Malformed;
using dns::Not_implemented;
using dns::Partial;

struct Notify_ack_answer_count {
  int count;
  friend bool operator==(const Notify_ack_answer_count&, const Notify_ack_answer_count&) = default;
};
struct Notify_ack_authority_count {
  int count;
  friend bool operator==(const Notify_ack_authority_count&, const Notify_ack_authority_count&) = default;
};
struct Notify_answer_count {
  int count;
  friend bool operator==(const Notify_answer_count&, const Notify_answer_count&) = default;
};
struct Notify_authority_count {
  int count;
  friend bool operator==(const Notify_authority_count&, const Notify_authority_count&) = default;
};
struct Query_answer_count {
  int count;
  friend bool operator==(const Query_answer_count&, const Query_answer_count&) = default;
};
struct Query_authority_count {
  int count;
  friend bool operator==(const Query_authority_count&, const Query_authority_count&) = default;
};
// EDNS raised the rcode of data that is no error answer.
struct Rcode_cant_change {
  rcode::t rcode;
  friend bool operator==(const Rcode_cant_change&, const Rcode_cant_change&) = default;
};
// An error answer given the rcode NoError.
struct Rcode_error_cant_noerror {
  rcode::t rcode;
  friend bool operator==(const Rcode_error_cant_noerror&, const Rcode_error_cant_noerror&) = default;
};
struct Request_rcode {
  rcode::t rcode;
  friend bool operator==(const Request_rcode&, const Request_rcode&) = default;
};
struct Truncated_request {
  friend bool operator==(const Truncated_request&, const Truncated_request&) = default;
};
struct Update_ack_answer_count {
  int count;
  friend bool operator==(const Update_ack_answer_count&, const Update_ack_answer_count&) = default;
};
struct Update_ack_authority_count {
  int count;
  friend bool operator==(const Update_ack_authority_count&, const Update_ack_authority_count&) = default;
};

using err = std::variant<Bad_edns_version, Leftover, Malformed, Not_implemented, Notify_ack_answer_count,
                         Notify_ack_authority_count, Notify_answer_count, Notify_authority_count, Partial,
                         Query_answer_count, Query_authority_count, Rcode_cant_change, Rcode_error_cant_noerror,
                         Request_rcode, Truncated_request, Update_ack_answer_count, Update_ack_authority_count>;

// The same decode error as a message error.
err of_decode_err(decode_err e);

void pp(base::pretty::out& o, const Notify_ack_answer_count& e);     // "notify ack answer count is {}"
void pp(base::pretty::out& o, const Notify_ack_authority_count& e);  // "notify ack authority count is {}"
void pp(base::pretty::out& o, const Notify_answer_count& e);         // "notify answer count is {}"
void pp(base::pretty::out& o, const Notify_authority_count& e);      // "notify authority count is {}"
void pp(base::pretty::out& o, const Query_answer_count& e);          // "query answer count is {}"
void pp(base::pretty::out& o, const Query_authority_count& e);       // "query authority count is {}"
void pp(base::pretty::out& o, const Rcode_cant_change& e);  // "edns tried to change rcode from noerror to {}"
void pp(base::pretty::out& o, const Rcode_error_cant_noerror& e);  // "edns tried to change rcode from {} to noerror"
void pp(base::pretty::out& o, const Request_rcode& e);             // "query with rcode {} (must be noerr)"
void pp(base::pretty::out& o, const Truncated_request&);           // "truncated request"
void pp(base::pretty::out& o, const Update_ack_answer_count& e);     // "update ack answer count is {}"
void pp(base::pretty::out& o, const Update_ack_authority_count& e);  // "update ack authority count is {}"
// Each alternative by its printer; the decode errors as dns::pp_err prints them.
void pp_err(base::pretty::out& o, const err& e);

}  // namespace dns::packet
