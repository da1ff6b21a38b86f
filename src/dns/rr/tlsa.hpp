// TLSA record data (type 52, RFC 6698 section 2).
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

namespace dns::tlsa {

// Any number without a name, in each of the three enumerations.
struct Unknown {
  int n;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

// Certificate usage: 0 "CA constraint", 1 "service certificate constraint",
// 2 "trust anchor assertion", 3 "domain issued certificate".
struct CA_constraint { friend bool operator==(CA_constraint, CA_constraint) = default; };
struct Service_certificate_constraint {
  friend bool operator==(Service_certificate_constraint, Service_certificate_constraint) = default;
};
struct Trust_anchor_assertion { friend bool operator==(Trust_anchor_assertion, Trust_anchor_assertion) = default; };
struct Domain_issued_certificate {
  friend bool operator==(Domain_issued_certificate, Domain_issued_certificate) = default;
};
using cert_usage =
    std::variant<CA_constraint, Service_certificate_constraint, Trust_anchor_assertion, Domain_issued_certificate, Unknown>;

// Selector: 0 "full certificate", 1 "subject public key info", 255 "private".
struct Full_certificate { friend bool operator==(Full_certificate, Full_certificate) = default; };
struct Subject_public_key_info { friend bool operator==(Subject_public_key_info, Subject_public_key_info) = default; };
struct Private { friend bool operator==(Private, Private) = default; };
using selector = std::variant<Full_certificate, Subject_public_key_info, Private, Unknown>;

// Matching type: 0 "no hash", 1 "SHA256", 2 "SHA512".
struct No_hash { friend bool operator==(No_hash, No_hash) = default; };
struct SHA256 { friend bool operator==(SHA256, SHA256) = default; };
struct SHA512 { friend bool operator==(SHA512, SHA512) = default; };
using matching_type = std::variant<No_hash, SHA256, SHA512, Unknown>;

// Per enumeration: its number; the value of a number (Unknown n for another
// of 0..255; outside that, std::out_of_range "Bad certificate usage N", "Bad
// selector N", "Bad matching type N"); its text ("unknown N" for Unknown); a
// printer of the text; the order of the numbers.
int cert_usage_to_int(const cert_usage& c);
cert_usage int_to_cert_usage(int n);
std::string cert_usage_to_string(const cert_usage& c);
void pp_cert_usage(base::pretty::out& o, const cert_usage& c);
int compare_cert_usage(const cert_usage& a, const cert_usage& b);

int selector_to_int(const selector& s);
selector int_to_selector(int n);
std::string selector_to_string(const selector& s);
void pp_selector(base::pretty::out& o, const selector& s);
int compare_selector(const selector& a, const selector& b);

int matching_type_to_int(const matching_type& m);
matching_type int_to_matching_type(int n);
std::string matching_type_to_string(const matching_type& m);
void pp_matching_type(base::pretty::out& o, const matching_type& m);
int compare_matching_type(const matching_type& a, const matching_type& b);

struct t {
  tlsa::cert_usage cert_usage;
  tlsa::selector selector;
  tlsa::matching_type matching_type;
  std::string data;  // certificate association data
};

// Three bytes, then the rest of the record as data (its length is not checked
// against the matching type); a record below 3 bytes throws
// base::bytes::out_of_range.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len);
// The low 8 bits of each number, then the data.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
// cert_usage, selector, matching_type by number, then data byte-wise.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }
// "TLSA {} {} {} {}": the three texts, then a hex dump of the data.
void pp(base::pretty::out& o, const t& v);

struct desc {
  using value = t;
  static constexpr int number = 52;
  static constexpr std::string_view mnemonic = "TLSA";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;  // no names
  // Three bytes, then the rest of the record as the data.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return tlsa::compare(a, b); }
  // "3\t1\t1\t<hex data>": the numbers, then the data in hex.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::tlsa
