// RRSIG record data (type 46, RFC 4034 section 3).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/domain_name.hpp"
#include "base/pretty.hpp"
#include "base/ptime.hpp"
#include "dns/err.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr/text.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::rrsig {

struct t {
  int type_covered;  // record type number, 16 bits on the wire
  dnskey::algorithm algorithm;
  int label_count;  // 8 bits on the wire
  std::int32_t original_ttl;
  // Unsigned 32-bit seconds since the epoch on the wire: 1970-01-01T00:00:00Z
  // to 2106-02-07T06:28:15Z; a time outside that range is written as 0.
  base::ptime::t signature_expiration;
  base::ptime::t signature_inception;
  int key_tag;  // 16 bits on the wire
  base::domain_name::t signer_name;  // always written uncompressed
  std::string signature;
};

[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }
t canonical(const t& v);  // signer name lower-cased
// "RRSIG type covered {} algo {} labels {} original ttl {} signature
// expiration {} signature inception {} key tag {} signer name {} signature {}"
void pp(base::pretty::out& o, const t& v);

// The owner name the signature was made for (RFC 4035 section 5.3.2): the
// name itself, or "*" in front of its label_count rightmost labels;
// "rrsig_labels is greater than fqdn_labels: name is too short" when the
// name has fewer labels than label_count.
[[nodiscard]] std::expected<base::domain_name::t, Msg> used_name(const t& v, const base::domain_name::t& owner);

// The RRSIG part of the signing input (RFC 4034 section 3.1.8.1): the record
// without its signature, canonical, in a fresh 4096-byte buffer, with the
// number of bytes written.
std::pair<std::string, int> prep_rrsig(const t& v);

struct desc {
  using value = t;
  static constexpr int number = 46;
  static constexpr std::string_view mnemonic = "RRSIG";
  static constexpr bool compress_names = false;
  // The canonical form lower-cases the signer name.
  static constexpr bool lower_names = true;
  // The fixed fields, the signer name, then the rest of the record as the
  // signature; a time field that is no valid time is refused at its offset.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return rrsig::compare(a, b); }
  // "A\t8\t2\t300\t<expiration>\t<inception>\t12345\tsigner\t<base64 signature>",
  // times as YYYYMMDDHHMMSS.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v) { return rrsig::canonical(v); }
};
static_assert(rr::description<desc>);

}  // namespace dns::rrsig
