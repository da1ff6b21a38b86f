// The pieces every section codec of a message uses: reading a record's
// owner, type and class, reading one ordinary record, reading a counted run
// of records, and writing a whole name-keyed map as one section.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "dns/err.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/rr/edns.hpp"
#include "dns/rr/tsig.hpp"
#include "dns/rr_map.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/writer.hpp"

namespace dns::packet {

// Owner name, wire type and raw class number of a record or question.
struct ntc {
  name::t name;
  rr_map::rr type;
  int cls;
};

// Reads owner, type and class at off; returns them with the offset after
// the class.  Partial when fewer than 4 bytes follow the name.  Type 41 is
// Edns, 250 Tsig, 251 Ixfr, 252 Axfr, 255 Any; every other number K of its
// key (Unknown for numbers without one, 0 included).
[[nodiscard]] result<std::pair<ntc, int>> decode_ntc(name::offset_map& m, std::string_view bytes, int off);

// One ordinary answer or authority record.
struct rr_at {
  name::t owner;
  rr_map::b b;
  int end;  // offset after the record
};
// Class IN and a record type required ("rr class not IN 0x{:x}", "unexpected
// RR typ {}", Not_implemented at the TTL offset); the data through the
// record map's decoder.
[[nodiscard]] result<rr_at> decode_rr(name::offset_map& m, std::string_view bytes, int off);

// Reads count records with read (the shape of decode_rr) from off, folding
// each into acc with add(owner, binding&&, acc&); stops at the first error.
// Returns the offset after the last record.
template <typename Read, typename Add, typename Acc>
[[nodiscard]] result<int> decode_n(Add&& add, Read&& read, name::offset_map& m, std::string_view bytes, int off,
                                   Acc& acc, int count) {
  for (int i = 0; i < count; ++i) {
    auto r = read(m, bytes, off);
    if (!r) return std::unexpected(std::move(r.error()));
    off = r->end;
    add(std::move(r->owner), std::move(r->b), acc);
  }
  return off;
}

// How far a counted read got: full when every record was read; otherwise
// the data ended inside a record (Partial) and the map holds the records
// read before it.  end is the offset after the last whole record.
struct counted {
  bool full;
  int end;
};

// decode_n with decode_rr into a name-keyed map, Partial turned into a
// result that is not full; every other error returned.
[[nodiscard]] result<counted> decode_n_partial(name::offset_map& m, std::string_view bytes, int off,
                                               name_rr_map::t& acc, int count);

// The TSIG record ending a message: its owner (the key name), its data, and
// the offset of its first byte (the signed part of the message ends there).
struct tsig_at {
  name::t key_name;
  tsig::t tsig;
  int off;
};

// What the additional section holds: its ordinary records, the data of its
// OPT record, its TSIG record.
struct additional {
  name_rr_map::t map;
  std::optional<edns::t> edns;
  std::optional<tsig_at> tsig;
};

// One additional record at off into acc; last tells whether it is the last
// record by ARCOUNT.  Returns the offset after it.  Malformed at the
// record's start: "decode additional, unexpected rr {}" for a second OPT, a
// TSIG that is not last, ANY, AXFR or IXFR; "tsig class must be ANY 0x{:x}";
// "additional class must be IN 0x{:x}".  Partial when an OPT or TSIG record
// runs past the data; the OPT and TSIG decoders' errors pass through.
[[nodiscard]] result<int> decode_one_additional(additional& acc, bool last, name::offset_map& m,
                                                std::string_view bytes, int off);
// count additional records from off into acc: at most one OPT anywhere, a
// TSIG only last.  Not full when the data ends inside a record (acc as it
// stood before that record).
[[nodiscard]] result<counted> decode_n_additional(name::offset_map& m, std::string_view bytes, int off,
                                                  additional& acc, int count);

// Writes every record set of the map (names in map order, sets in key
// order, class IN, names compressed, each RRSIG with the TTL of the set it
// covers); returns the number of records.
int encode_data(const name_rr_map::t& m, wire::writer& w);

}  // namespace dns::packet
