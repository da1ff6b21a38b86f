// The Extended DNS Error option payload (RFC 8914): an info code and an
// optional extra text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/pretty.hpp"

namespace dns::extended_error {

// The named info codes, in the order of their numbers 0 to 24.
enum class info {
  Other,
  Unsupported_Dnskey_algorithm,
  Unsupported_Ds_digest,
  Stale_answer,
  Forged_answer,
  Dnssec_indeterminate,
  Dnssec_bogus,
  Signature_expired,
  Signature_not_yet_valid,
  Dnskey_missing,
  Rrsigs_missing,
  No_zone_key_bit_set,
  Nsec_missing,
  Cached_error,
  Not_ready,
  Blocked,
  Censored,
  Filtered,
  Prohibited,
  Stale_Nxdomain_answer,
  Not_authoritative,
  Not_supported,
  No_reachable_authority,
  Network_error,
  Invalid_data
};

// Any number without a name.
struct Unknown {
  int n;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

using info_code = std::variant<info, Unknown>;

struct t {
  info_code code;
  std::optional<std::string> extra_text;  // raw bytes, printed unchanged
};

// The code's number; Unknown n gives n.
int to_int(const info_code& c);
// 0 to 24 give the named codes, every other number Unknown n.
info_code of_int(int n);

// The code's text ("blocked", "unknown (99)"), then one space and the extra
// text when there is one.
void pp(base::pretty::out& o, const t& v);

// Info codes by number, then the extra texts: absent first, then byte-wise.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// The option payload: the low 16 bits of the code's number, then the extra text.
std::string encode(const t& v);
// Reads an option payload; the bytes after the first two are the extra text
// (absent when there are none).  A payload shorter than 2 bytes throws
// base::bytes::out_of_range.
t decode(std::string_view payload);

}  // namespace dns::extended_error
