// DS record data (type 43, RFC 4034 section 5).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr/text.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::ds {

// Digest types; one byte on the wire.
struct SHA1 { friend bool operator==(SHA1, SHA1) = default; };
struct SHA256 { friend bool operator==(SHA256, SHA256) = default; };
struct SHA384 { friend bool operator==(SHA384, SHA384) = default; };
// Any other number; printed in decimal.
struct Unknown {
  int n;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
using digest_type = std::variant<SHA1, SHA256, SHA384, Unknown>;

int digest_type_to_int(const digest_type& d);
// A listed number gives its digest type, another of 0..255 gives Unknown; a
// number no wire field can carry throws std::invalid_argument ("invalid DS
// digest type {}").
digest_type int_to_digest_type(int n);
std::string digest_type_to_string(const digest_type& d);
void pp_digest_type(base::pretty::out& o, const digest_type& d);
int compare_digest_type(const digest_type& a, const digest_type& b);  // by number

struct t {
  int key_tag;  // 16 bits on the wire
  dnskey::algorithm algorithm;
  ds::digest_type digest_type;
  std::string digest;
};

[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }
// "DS key_tag {} algo {} digest type {} digest {}"
void pp(base::pretty::out& o, const t& v);

struct desc {
  using value = t;
  static constexpr int number = 43;
  static constexpr std::string_view mnemonic = "DS";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;  // no names
  // Key tag, algorithm, digest type, then the rest of the record as the digest.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return ds::compare(a, b); }
  // "60485\t5\t1\t<hex digest>"
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::ds
