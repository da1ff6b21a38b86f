// The answer section of a complete zone transfer (AXFR): the zone's records
// framed by its SOA, in one reply message or spread over several.
//
// A transfer that arrives in several messages is decoded message by
// message; each yields a partial reply saying whether it opens the transfer
// (its first record is the SOA), continues it, or closes it (its last record
// is the SOA).  The SOAs are never held in the record maps.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/rr/soa.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/writer.hpp"

namespace dns::packet::axfr {

// A whole zone: its SOA and its other records.
struct t {
  soa::t soa;
  name_rr_map::t data;
};

// Same SOA (soa::compare) and equal maps (name_rr_map::equal, TTLs ignored).
bool equal(const t& a, const t& b);
// "AXFR soa {} data {}"
void pp(base::pretty::out& o, const t& v);

// Where one message of a transfer stands.
struct First {  // opens the transfer with this SOA
  soa::t soa;
};
struct Mid {};  // neither the opening nor the closing SOA
struct Last {   // closes the transfer with this SOA
  soa::t soa;
};
using pos = std::variant<First, Mid, Last>;

// One message of a transfer spread over several.
struct partial {
  axfr::pos pos;
  name_rr_map::t data;
};
// Same position (First and Last with SOAs comparing equal) and equal maps.
bool equal(const pos& a, const pos& b);
bool equal(const partial& a, const partial& b);

// A message holding the whole transfer, or one part of it.
using reply = std::variant<t, partial>;

struct decoded {
  axfr::reply reply;
  int end;  // offset after the last record read
};

// Reads the ancount answer records at off (the offset map is updated in
// place).  Partial when truncated (TC set): a cut zone transfer is never
// accepted.  Malformed at 6 when ancount is 0; when the first and the last
// record are both SOAs they must have the same owner (ignoring case) and
// compare equal, else Malformed at the offset after the last record.
// Errors of the record reader pass through.
[[nodiscard]] result<decoded> decode(bool truncated, std::string_view bytes, name::offset_map& m, int off,
                                     int ancount);

// The whole transfer in one message: the SOA (owned by zone, the question's
// name), every record set of the map, the SOA again; ANCOUNT is patched.
// A record that does not fit throws base::bytes::out_of_range.
void encode(wire::writer& w, const name::t& zone, const t& v);
// One part: the SOA first for First, last for Last, none for Mid.
void encode_partial(wire::writer& w, const name::t& zone, const pos& p, const name_rr_map::t& data);

// A fresh writer for the next message, holding its header and question.
using next_message = std::function<std::unique_ptr<wire::writer>()>;

// Splits the zone over as many messages as max_size (bytes, header
// included) requires; returns the messages in order.  A record set that
// fits an empty message is divided only when the closing SOA needs it: no
// whole set, nor a record of a set divided anyway, fits a message beside
// the SOA.  A set that fits no message fills the current one and as many
// after it as it needs, each with as many of its records as fit.  The
// closing SOA never stands alone in a message after the first (a receiver
// would read it as the opening one): when it does not fit, the last record
// set of the message moves on with it; when the two fit no message
// together, that set is divided: the fewest of its first records that let
// the rest fit beside the SOA stay behind (a set alone in its message
// first fills what room the message before left), and the rest goes on
// with the SOA.  When no piece of the last set fits beside the SOA, or
// dividing it could be avoided, another set that fits beside the SOA is
// sent last instead; when none does, one record that does, taken from a
// set divided anyway if one has such a record.  Fails with "unable to
// split resource record" only when the zone cannot be sent: a single
// record does not fit an empty message, or no record fits one beside the
// closing SOA (for an empty zone: the two SOAs do not fit one message).
[[nodiscard]] std::expected<std::vector<std::string>, Msg> encode_reply(const next_message& next, int max_size,
                                                                       const name::t& zone, const t& v);

}  // namespace dns::packet::axfr
