// The sections of a dynamic update (RFC 2136): the prerequisites, carried in
// the answer section (PRCOUNT), and the updates, carried in the authority
// section (UPCOUNT).  The zone is the message's question, which asks for the
// zone's SOA.
//
// Each section is a map from owner name (case-insensitive, in name order) to
// the items of that name in wire order.
#pragma once

#include <map>
#include <string_view>
#include <variant>
#include <vector>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/packet/question.hpp"
#include "dns/rr_map.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/writer.hpp"

namespace dns::packet::update {

// Prerequisites (RFC 2136 section 2.4).  On the wire: class, type, TTL 0 and
// RDLENGTH 0 unless the item carries records.
struct Name_inuse {};      // ANY, ANY: the name is in use
struct Not_name_inuse {};  // NONE, ANY: the name is not in use
struct Exists {            // ANY, the key: the record set exists
  rr_map::k key;
};
struct Exists_data {  // IN, the set's type: the set exists with exactly these records
  rr_map::b b;
};
struct Not_exists {  // NONE, the key: the record set does not exist
  rr_map::k key;
};
using prereq = std::variant<Name_inuse, Not_name_inuse, Exists, Exists_data, Not_exists>;

// Updates (RFC 2136 section 2.5).
struct Remove_all {};  // ANY, ANY: delete every record set of the name
struct Remove {        // ANY, the key: delete the record set
  rr_map::k key;
};
struct Remove_single {  // NONE, the set's type, TTL 0: delete these records
  rr_map::b b;
};
struct Add {  // IN, the set's type, the set's TTL: add these records
  rr_map::b b;
};
using update = std::variant<Remove_all, Remove, Remove_single, Add>;

// Owner name -> non-empty list of items, in wire order.
template <typename Item>
using by_name = std::map<name_rr_map::keyed_name, std::vector<Item>, name_rr_map::by_key>;

struct t {
  by_name<prereq> prereqs;
  by_name<update> updates;
};

inline t empty() { return {}; }

// Same alternative; keys compared with rr_map::comparek, record sets with
// rr_map::equalb (TTLs not compared).
bool equal_prereq(const prereq& a, const prereq& b);
bool equal_update(const update& a, const update& b);
// Same names (ignoring case) and, name by name, pairwise equal lists.
bool equal(const t& a, const t& b);

// "name inuse?", "name not inuse?", "exists? {}", "exists data? {}",
// "doesn't exists? {}" (keys by rr_map::ppk, sets by rr_map::pp_b).
void pp_prereq(base::pretty::out& o, const prereq& x);
// "remove all!", "remove! {}", "remove single! {}", "add! {}".
void pp_update(base::pretty::out& o, const update& x);
// The prerequisites, a space, the updates; each map as "name:item, item"
// entries in name order separated by "; ".
void pp(base::pretty::out& o, const t& v);

// Appends x to the list of n, starting one when n is absent.
void add_to_list(by_name<prereq>& m, const name::t& n, prereq&& x);
void add_to_list(by_name<update>& m, const name::t& n, update&& x);

struct decoded {
  t data;
  int end;  // offset after the authority section
};

// Reads ANCOUNT prerequisites (bytes 6-7) and NSCOUNT updates (bytes 8-9)
// from off, the offset after the question (names recorded in m).  Malformed
// at off when the question does not ask for SOA ("update question not SOA
// {}").  Every error ends the decoding, Partial included: a cut update is
// never accepted.  Per record, "here" is the offset after its class:
//   - fewer than 6 bytes after the class: Partial;
//   - a prerequisite's TTL not 0: Malformed at here, "prereq TTL not zero {}"
//     (checked before the class);
//   - a class number without a class: the class lookup's Not_implemented at here;
//   - a prerequisite class/type pair outside the table: Malformed at here,
//     "prereq bad class 0x{:x} or typ {}"; an update's: "bad update class 0x{:x}";
//   - an update of class NONE or ANY with a TTL: Malformed at here, "update
//     ttl must be zero {}";
//   - an item without data with RDLENGTH not 0: Malformed at here + 4,
//     "prereq rdlength must be zero {}" / "update rdlength must be zero {}";
//   - record data: the record map's errors.
[[nodiscard]] result<decoded> decode(const question::t& q, std::string_view bytes, name::offset_map& m, int off);

// Writes the prerequisites (names in order, each list in order) and patches
// ANCOUNT, then the updates and NSCOUNT, at the writer's position after the
// question (the header's 12 bytes are already in the writer).  Owner names
// are compressed.  Items without data are framed with TTL 0 and RDLENGTH 0;
// the records of Exists_data and Remove_single with TTL 0 whatever the set
// holds (an SOA's TTL is its minimum), those of Add with the set's TTL.  A
// record that does not fit throws base::bytes::out_of_range.
void encode(wire::writer& w, const t& v);

}  // namespace dns::packet::update
