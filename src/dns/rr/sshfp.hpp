// SSHFP record data (type 44, RFC 4255 section 3.1).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/text.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::sshfp {

// Any number without a name, in both enumerations.
struct Unknown {
  int n;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

// Key algorithm: 1 "RSA", 2 "DSA", 3 "ECDSA", 4 "ED25519".
struct Rsa { friend bool operator==(Rsa, Rsa) = default; };
struct Dsa { friend bool operator==(Dsa, Dsa) = default; };
struct Ecdsa { friend bool operator==(Ecdsa, Ecdsa) = default; };
struct Ed25519 { friend bool operator==(Ed25519, Ed25519) = default; };
using algorithm = std::variant<Rsa, Dsa, Ecdsa, Ed25519, Unknown>;

// Fingerprint type: 1 "SHA1", 2 "SHA256".
struct SHA1 { friend bool operator==(SHA1, SHA1) = default; };
struct SHA256 { friend bool operator==(SHA256, SHA256) = default; };
using typ = std::variant<SHA1, SHA256, Unknown>;

// Per enumeration: its number; the value of a number (Unknown n for another
// of 0..255; outside that, std::out_of_range "Bad SSHFP algorithm N" or "Bad
// SSHFP typ N"); its text ("unknown N" for Unknown); a printer of the text;
// the order of the numbers.
int algorithm_to_int(const algorithm& a);
algorithm int_to_algorithm(int n);
std::string algorithm_to_string(const algorithm& a);
void pp_algorithm(base::pretty::out& o, const algorithm& a);
int compare_algorithm(const algorithm& a, const algorithm& b);

int typ_to_int(const typ& x);
typ int_to_typ(int n);
std::string typ_to_string(const typ& x);
void pp_typ(base::pretty::out& o, const typ& x);
int compare_typ(const typ& a, const typ& b);

struct t {
  sshfp::algorithm algorithm;
  sshfp::typ typ;
  std::string fingerprint;
};

// Two bytes, then the rest of the record as the fingerprint (its length is not
// checked against the type); a record below 2 bytes throws
// base::bytes::out_of_range.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len);
// The low 8 bits of each number, then the fingerprint.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
// algorithm, typ by number, then fingerprint byte-wise.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }
// "SSHFP {} {} {}": the two texts, then a hex dump of the fingerprint.
void pp(base::pretty::out& o, const t& v);

struct desc {
  using value = t;
  static constexpr int number = 44;
  static constexpr std::string_view mnemonic = "SSHFP";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;  // no names
  // Two bytes, then the rest of the record as the fingerprint.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return sshfp::compare(a, b); }
  // "4\t2\t<hex fingerprint>": the numbers, then the fingerprint in hex.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::sshfp
