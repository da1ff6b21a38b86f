// TSIG record data (RFC 8945): the HMAC algorithms and their names, the
// fields of a TSIG record, the decoder of the record as it ends a message's
// additional section, and the encoders of the TSIG variables (the MAC input
// that follows the message) and of the whole TSIG record a signer appends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "base/ptime.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"
#include "dns/rcode.hpp"

namespace dns::tsig {

// The TSIG record type.
inline constexpr int tsig_type = 250;

enum class algorithm { SHA1, SHA224, SHA256, SHA384, SHA512 };

// "hmac-sha1" ... "hmac-sha512", host names built once.
const name::t& algorithm_to_name(algorithm a);
// The algorithm a name stands for, ignoring ASCII case, or
// Not_implemented (off, "algorithm name {}").
[[nodiscard]] result<algorithm> algorithm_of_name(const name::t& n, int off = 0);
void pp_algorithm(base::pretty::out& o, algorithm a);  // its name, no trailing dot

// Times keep what the caller passed, fractions of a second included; the wire
// form carries whole seconds.  Values built by tsig, with_signed, with_other
// and decode_exn have signed_ (and other) within 0 .. 2^48 - 1 seconds since
// the epoch and fudge within 0 .. 65535 seconds.
struct t {
  dns::tsig::algorithm algorithm;
  base::ptime::t signed_;
  base::ptime::span fudge;
  std::string mac;
  std::uint16_t original_id;
  rcode::t error;
  std::optional<base::ptime::t> other;  // the server's time in a BadTime answer
};

struct tsig_args {
  base::ptime::span fudge = base::ptime::span::of_int_s(300);
  std::string mac = {};
  std::uint16_t original_id = 0;
  rcode::t error = rcode::t::NoError;
  std::optional<base::ptime::t> other = std::nullopt;  // not checked
};
// None when signed_ does not fit 48 bits or the fudge is outside 0 .. 65535 s.
[[nodiscard]] std::optional<t> tsig(algorithm alg, const base::ptime::t& signed_, tsig_args a = {});

t with_mac(const t& v, std::string mac);
t with_error(const t& v, rcode::t error);
// None when the time does not fit 48 bits.
[[nodiscard]] std::optional<t> with_signed(const t& v, const base::ptime::t& signed_);
// None when a given time does not fit 48 bits; no time is always accepted.
[[nodiscard]] std::optional<t> with_other(const t& v, const std::optional<base::ptime::t>& other);

// "TSIG {} signed {} fudge {} mac {} original id {:04X} err {} other {}": times
// in RFC 3339 with the unknown offset, the MAC as a hex dump, "none" for no
// other time.
void pp(base::pretty::out& o, const t& v);

// All seven fields, times at full precision.
bool equal(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return equal(a, b); }

// The TSIG variables: key name (lower-cased), class ANY, TTL 0, algorithm
// name, time signed, fudge, error, other length and other time.
std::string encode_raw(const name::t& key_name, const t& v);
// The whole TSIG record: owner (the key name lower-cased), type, class ANY,
// TTL 0, RDLENGTH and the record data.  Names are written uncompressed.
// Throws base::bytes::out_of_range for a MAC so long that RDLENGTH cannot
// describe the record data.
std::string encode_full(const name::t& key_name, const t& v);

// The same two forms written into a buffer the caller sized, for a signer
// that needs no string per call.  raw_size bytes of TSIG variables;
// full_size bytes of a whole record whose MAC field holds mac_size bytes
// (throws base::bytes::out_of_range as encode_full does), written by
// write_full with the given MAC in place of v's.
std::size_t raw_size(const name::t& key_name, const t& v);
void write_raw(const name::t& key_name, const t& v, char* out);
std::size_t full_size(const name::t& key_name, const t& v, std::size_t mac_size);
void write_full(const name::t& key_name, const t& v, std::string_view mac, char* out);

// now - fudge < signed_ < now + fudge; false when a bound is not a time value.
bool valid_time(const base::ptime::t& now, const t& v);

// The TSIG record from its TTL field at off (the caller has read the owner,
// type and class): Ok (data, offset after the record data).  Decode errors as
// the algorithm name, "tsig ttl is not zero {}", Leftover "more bytes in
// tsig" when the fields disagree with RDLENGTH, "other timestamp should be 0
// or 6 bytes!", unknown algorithm or rcode, times out of range.  Throws
// base::bytes::out_of_range when the bytes end inside the fixed fields.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off);

// The record data at off of a message buffer: the algorithm name uncompressed
// (its suffixes still recorded in m), then the fields.  Returns the offset
// after it; throws base::bytes::out_of_range at the buffer's end and for a
// MAC longer than 65535 bytes.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

}  // namespace dns::tsig
