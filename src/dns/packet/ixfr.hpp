// The answer section of an incremental zone transfer (IXFR, RFC 1995): the
// zone's current SOA followed by nothing (the requester is up to date), by
// the whole zone, or by difference sequences from the requester's version.
#pragma once

#include <string_view>
#include <variant>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/rr/soa.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/writer.hpp"

namespace dns::packet::ixfr {

// Only the current SOA: nothing to transfer.
struct Empty {};
// The whole zone, without its framing SOAs.
struct Full {
  name_rr_map::t data;
};
// The changes from old_soa's version to the current one; the deletions and
// additions of every difference sequence are gathered into one map each.
struct Difference {
  soa::t old_soa;
  name_rr_map::t deleted;
  name_rr_map::t added;
};
using content = std::variant<Empty, Full, Difference>;

struct t {
  soa::t soa;  // the zone's current SOA
  ixfr::content content;
};

// Current SOAs compare equal and the contents are the same alternative with
// equal payloads (old SOAs by soa::compare, maps by name_rr_map::equal).
bool equal(const t& a, const t& b);
// "IXFR {} empty", "IXFR {} full {}", "IXFR {} difference oldsoa {} delete {} add {}"
void pp(base::pretty::out& o, const t& v);

struct decoded {
  t value;
  int end;  // offset after the last record read
};

// Reads the ancount answer records at off (the offset map is updated in
// place).  Partial when truncated.  The first and the last record must be
// SOAs of the same owner (ignoring case) comparing equal; every SOA that
// opens or closes a difference sequence must belong to that owner, and each
// sequence must lead to a newer serial (RFC 1982 arithmetic), and the
// current SOA must be newer than the old SOA of each sequence.  Malformed
// offsets are those after the record at fault, or 6 when ancount is 0.
[[nodiscard]] result<decoded> decode(bool truncated, std::string_view bytes, name::offset_map& m, int off,
                                     int ancount);

// Writes the answer section, every SOA owned by zone (the question's name),
// and patches ANCOUNT: Empty as the SOA alone; Full as SOA, zone, SOA;
// Difference as one sequence: SOA, old SOA, deleted, SOA, added, SOA.
// A record that does not fit throws base::bytes::out_of_range.
void encode(wire::writer& w, const name::t& zone, const t& v);

}  // namespace dns::packet::ixfr
