// Decoding a whole received message into a validated message record.
//
// One pass: header, the question, the sections as the kind of message says
// (with the counts each kind allows), the additional section, then the
// final response code.  Every failure is one err; nothing throws.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "dns/packet/err.hpp"
#include "dns/packet/header.hpp"
#include "dns/packet/packet.hpp"
#include "dns/packet/section.hpp"
#include "dns/rcode.hpp"
#include "dns/rr/edns.hpp"
#include "dns/wire/name.hpp"

namespace dns::packet {

// The bytes of one message, without transport framing.  In order, stopping
// at the first error:
//   - the header (Partial below 12 bytes, Not_implemented at 2 or 3 for an
//     unknown opcode or rcode); QDCOUNT must be 1 (Malformed at 4, "question
//     count not one"); the question at 12;
//   - requests: rcode NoError (Request_rcode), TC clear (Truncated_request);
//     a query has ANCOUNT 0 and NSCOUNT 0, but 1 with an IXFR question whose
//     authority SOA under the question's name is the data (Malformed after
//     the sections, "ixfr request without soa"); a notify has ANCOUNT 0 or 1
//     and NSCOUNT 0, its SOA taken from the answer when there is one under
//     the question's name; an update is read by update::decode;
//   - replies with an rcode other than NoError are error answers of any
//     opcode, with their sections when they are not empty; so is a reply
//     whose header says NoError while its OPT record's upper bits make the
//     final rcode an error (BADVERS is sent so): its sections are read as an
//     error answer's, also where its kind's rules would refuse them;
//   - NoError replies: AXFR and IXFR questions need NSCOUNT 0 (Malformed at
//     8, "AXFR with aucount {} > 0") and go to axfr::decode / ixfr::decode;
//     other questions are answers; notify and update acknowledgements have
//     ANCOUNT 0 and NSCOUNT 0;
//   - IQuery and Status are Not_implemented at 2, "unsupported opcode {}",
//     except in error answers;
//   - then the additional section and the final rcode (see below); a
//     request whose OPT record raises its rcode is Rcode_cant_change.
[[nodiscard]] std::expected<t, err> decode(std::string_view bytes);

// The additional section of a message, read from off.  When the sections
// before it were cut short (complete false) it is not read and is empty.
// When the data ends inside a record the warning "truncated packet (allowed?
// {true|false})" is logged; with truncation allowed the records read so far
// stay, otherwise Partial.  Bytes after the last record are ignored with a
// debug line.
[[nodiscard]] std::expected<additional, err> decode_additional(name::offset_map& m, std::string_view bytes, int off,
                                                               int arcount, bool complete,
                                                               bool truncation_allowed);

// The final response code: the header's four bits plus 16 times the OPT
// record's extended rcode when that is above 0 (Not_implemented at off,
// "rcode 0x{:04X}", for a number without an rcode), else the header's.
[[nodiscard]] std::expected<rcode::t, err> ext_rcode(rcode::t header_rcode, const std::optional<edns::t>& e,
                                                     int off);

}  // namespace dns::packet
