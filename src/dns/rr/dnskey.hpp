// DNSKEY record data (type 48, RFC 4034 section 2), which is also the key type
// of transaction signatures: a TSIG secret is a dnskey::t whose algorithm is
// one of the HMAC kinds and whose key holds the secret's base64 text.
//
// The key is never printed and never enters an error text: it may be a secret.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/domain_name.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/text.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::tsig {
enum class algorithm;  // dns/rr/tsig.hpp
}

namespace dns::dnskey {

// Key algorithms; one byte on the wire.
struct RSASHA1 { friend bool operator==(RSASHA1, RSASHA1) = default; };
struct RSASHA1NSEC3SHA1 { friend bool operator==(RSASHA1NSEC3SHA1, RSASHA1NSEC3SHA1) = default; };
struct RSASHA256 { friend bool operator==(RSASHA256, RSASHA256) = default; };
struct RSASHA512 { friend bool operator==(RSASHA512, RSASHA512) = default; };
struct ECDSAP256SHA256 { friend bool operator==(ECDSAP256SHA256, ECDSAP256SHA256) = default; };
struct ECDSAP384SHA384 { friend bool operator==(ECDSAP384SHA384, ECDSAP384SHA384) = default; };
struct ED25519 { friend bool operator==(ED25519, ED25519) = default; };
struct MD5 { friend bool operator==(MD5, MD5) = default; };
struct SHA1 { friend bool operator==(SHA1, SHA1) = default; };
struct SHA224 { friend bool operator==(SHA224, SHA224) = default; };
struct SHA256 { friend bool operator==(SHA256, SHA256) = default; };
struct SHA384 { friend bool operator==(SHA384, SHA384) = default; };
struct SHA512 { friend bool operator==(SHA512, SHA512) = default; };
// Any other number; printed in decimal.
struct Unknown {
  int n;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

using algorithm = std::variant<RSASHA1, RSASHA1NSEC3SHA1, RSASHA256, RSASHA512, ECDSAP256SHA256,
                               ECDSAP384SHA384, ED25519, MD5, SHA1, SHA224, SHA256, SHA384, SHA512,
                               Unknown>;

int algorithm_to_int(const algorithm& a);
// A listed number gives its algorithm, another of 0..255 gives Unknown; a
// number no wire field can carry throws std::invalid_argument ("invalid
// DNSKEY algorithm {}").
algorithm int_to_algorithm(int n);
std::string algorithm_to_string(const algorithm& a);
void pp_algorithm(base::pretty::out& o, const algorithm& a);
int compare_algorithm(const algorithm& a, const algorithm& b);  // by number
// A name of the table (same case), else a number as Unknown (no range check,
// no mapping to names), else "DNSKEY algorithm not implemented {}".
[[nodiscard]] std::expected<algorithm, Msg> string_to_algorithm(std::string_view s);

// DNSKEY flags, ordered by value.
enum class flag { Zone, Revoke, Secure_entry_point };

int number(flag f);  // Zone 0x0100, Revoke 0x0080, Secure_entry_point 0x0001
int compare_flag(flag a, flag b);
void pp_flag(base::pretty::out& o, flag f);  // "zone", "revoke", "secure entry point"

struct flag_order {
  bool operator()(flag a, flag b) const { return compare_flag(a, b) < 0; }
};
using F = std::set<flag, flag_order>;

// Bits other than the three flags are dropped.
F decode_flags(int word);
int encode_flags(const F& flags);

struct t {
  F flags;
  dnskey::algorithm algorithm;
  std::string key;  // public key bytes, or a TSIG secret's base64 text
};

// Not_implemented (off + 2, "dnskey protocol 0x{:x}") unless the protocol byte is 3.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
// flags (as ascending member sequences), algorithm by number, key byte-wise.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// RFC 4034 Appendix B, over the wire form (only the known flag bits).
int key_tag(const t& v);
// "DNSKEY flags {} algo {} key_tag {}"; never the key.
void pp(base::pretty::out& o, const t& v);

// The owner name uncompressed and lower-cased, then the wire form: the
// input of a DS digest (RFC 4034 section 5.1.4).
std::string digest_prep(const base::domain_name::t& owner, const t& v);

// "ALG:KEY": the empty flag set, the algorithm, KEY verbatim.  Errors never
// repeat the key: "invalid DNSKEY string: ..." gives only the part count.
[[nodiscard]] std::expected<t, Msg> of_string(std::string_view s);
std::string to_string(const t& v);
// "NAME:ALG:KEY", the form of a key on the command line.
[[nodiscard]] std::expected<std::pair<base::domain_name::t, t>, Msg> name_key_of_string(std::string_view s);
std::string name_key_to_string(const base::domain_name::t& name, const t& v);

// The TSIG algorithm of an HMAC key: SHA1 .. SHA512 give the algorithm of the
// same name, the others an error text naming why.
[[nodiscard]] std::expected<tsig::algorithm, Msg> dnskey_to_tsig_algo(const t& key);

struct desc {
  using value = t;
  static constexpr int number = 48;
  static constexpr std::string_view mnemonic = "DNSKEY";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;  // no names
  // Flags, protocol, algorithm, then the rest of the record as the key.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return dnskey::compare(a, b); }
  // "257\t3\t13\t<base64 key>"
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::dnskey
