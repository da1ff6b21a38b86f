// NSEC record data (RFC 4034 section 4): the next owner name and the types
// present at the owner.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/bit_map.hpp"
#include "dns/rr/text.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::nsec {

struct t {
  name::t next_domain;  // any name: no host-name check
  bit_map::t types;
};

// The name (pointers followed as usual), then the type bitmap up to off + len.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
// The name uncompressed (its suffixes still become targets), then the bitmap.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

// next_domain in the domain-name order, then types.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// "NSEC next.example: 1 15 46"
void pp(base::pretty::out& o, const t& v);

// The record unchanged: the next name keeps its case (RFC 6840 section 5.1).
t canonical(const t& v);

struct desc {
  using value = t;
  static constexpr int number = 47;
  static constexpr std::string_view mnemonic = "NSEC";
  static constexpr bool compress_names = false;
  // The canonical form keeps next_domain as it is (RFC 6840 section 5.1):
  // signers sign it in the case they hold it.
  static constexpr bool lower_names = false;
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return nsec::compare(a, b); }
  // "next.example.\t(A NS SOA RRSIG NSEC)"
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v) { return nsec::canonical(v); }
};
static_assert(rr::description<desc>);

}  // namespace dns::nsec
