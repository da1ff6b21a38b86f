// The answer and authority sections of an ordinary answer.
#pragma once

#include <string_view>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/packet/header.hpp"
#include "dns/packet/question.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/writer.hpp"

namespace dns::packet::answer {

struct t {
  name_rr_map::t answer;
  name_rr_map::t authority;
};

inline t empty() { return {}; }
bool is_empty(const t& a);
// Both maps equal by name_rr_map::equal (TTLs ignored).
bool equal(const t& a, const t& b);
// "answer {} authority {}", each map by its printer.
void pp(base::pretty::out& o, const t& a);

struct decoded {
  t data;
  int end;                  // where the additional section begins (see complete)
  bool complete;            // false when a section was cut short: read no additional section
  bool truncation_allowed;  // the header's TC flag
};
// ANCOUNT and NSCOUNT records from off.  A section cut short is Partial,
// unless the header has TC: then the records read so far, complete false,
// and end where the cut section began.
[[nodiscard]] result<decoded> decode(const header::t& h, std::string_view bytes, name::offset_map& m, int off);

// Writes the records reachable from the question's name through CNAME
// targets, each name once (a name is never written twice, so a CNAME loop
// ends), all record sets of each name; before each name of that chain, the
// DNAME sets (and the RRSIGs over them) of its ancestors, each once (RFC
// 6672 section 3: the DNAME comes before the CNAME it synthesises).  Each
// RRSIG takes the TTL of the set it covers, at most its original TTL.
// Returns the number of records.
int encode_answer(wire::writer& w, const question::t& q, const name_rr_map::t& answer);

struct counts {
  int answer;
  int authority;
};
// The answer section by encode_answer, then the whole authority map; writes
// ANCOUNT and NSCOUNT into the header of the writer's buffer (offsets 6 and
// 8).  Throws base::bytes::out_of_range past the writer's limit.
counts encode(wire::writer& w, const question::t& q, const t& a);

}  // namespace dns::packet::answer
