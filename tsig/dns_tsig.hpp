// Transaction signatures (RFC 8945): the MAC over an encoded message, the
// signer that appends the TSIG record, and the verifiers of a received
// signed message.  sign and verify have the shapes of dns::tsig_op::sign and
// dns::tsig_op::verify, so a server can plug them in where those are expected.
//
// A TSIG secret is the base64 text in a dns::dnskey::t's key field.  It is
// decoded afresh for each call, lives only for that call, and is wiped when
// the call ends; neither the text nor the secret ever reaches a log line, an
// error text or a printer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/log.hpp"
#include "base/pretty.hpp"
#include "base/ptime.hpp"
#include "dns/packet/encode.hpp"
#include "dns/packet/err.hpp"
#include "dns/packet/packet.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr/tsig.hpp"
#include "dns/tsig_op.hpp"
#include "dns/wire/name.hpp"
#include "tsig/start.hpp"

namespace dns_tsig {

// The module's log source "dns_tsig" ("DNS tsig").
const base::log::source& log_src();

// Why a message could not be signed.
struct Tsig_creation {};  // the signing time does not fit 48 bits
struct Sign {};           // the key text is not valid base64, or the message cannot carry a TSIG record
struct Key_algorithm {    // the key's algorithm has no TSIG algorithm
  dns::dnskey::t key;
};
using s = std::variant<Tsig_creation, Sign, Key_algorithm>;

// "failed to create tsig", "failed to sign", "algorithm {} not supported for
// tsig" with the key as dns::dnskey::pp prints it (never the key material).
void pp_s(base::pretty::out& o, const s& x);

// Why received bytes were not accepted as a signed message.
struct Decode {  // the bytes are not a valid message
  dns::packet::err err;
};
struct Unsigned {  // the message carries no TSIG record
  dns::packet::t message;
};
struct Crypto {  // the TSIG record did not verify
  dns::tsig_op::e err;
};
struct Invalid_key {  // the TSIG record's owner is not the expected key name
  dns::name::t expected;
  dns::name::t used;
};
using e = std::variant<Decode, Unsigned, Crypto, Invalid_key>;

// "decode {}" (dns::packet::pp_err), "unsigned {}" (the whole message as
// dns::packet::pp prints it), "crypto {}" (dns::tsig_op::pp_e), "invalid
// key, expected {}, but {} was used" (the two names).
void pp_e(base::pretty::out& o, const e& x);

// HMAC over bytes followed by the TSIG variables of key_name and v
// (dns::tsig::encode_raw), the hash chosen by v.algorithm; the MAC field and
// the original id of v take no part.  The raw digest (the optional is never
// empty: the hash cannot fail).
[[nodiscard]] std::optional<std::string> compute_tsig(const dns::name::t& key_name, const dns::tsig::t& v,
                                                      std::string_view secret, std::string_view bytes);

// The request-MAC prefix of a MAC input: empty without a previous MAC, else
// its length (2 bytes, big-endian) and its bytes.  None for a MAC longer
// than 65535 bytes, which no TSIG record can have carried.
[[nodiscard]] std::optional<std::string> mac_to_prep(const std::optional<std::string>& mac);

// A copy of the message with ARCOUNT raised by one and the TSIG record of
// key_name and v appended.  None when the bytes are shorter than a header,
// when ARCOUNT is already 65535 (it would wrap and leave the record
// uncounted), when the record cannot be encoded, or when a limit is given
// and the result would be longer than it (exactly the limit is accepted).
[[nodiscard]] std::optional<std::string> add_tsig(std::optional<int> max_size, const dns::name::t& key_name,
                                                  const dns::tsig::t& v, std::string_view message);

// Signs the encoded message: the MAC over (mac_to_prep(mac), the bytes with
// v.original_id in place of the id) is put into v and the record appended.
// None when the key text is not valid base64, when the key's algorithm is
// not v.algorithm, or when add_tsig refuses for a reason other than the
// limit.  When the signed message would exceed max_size, a request is not
// signed (an error line is logged) and a reply is replaced by a signed error
// answer: same id and question, the reply's flags plus Truncation, the rcode
// and opcode the reply's data implies, the reply's EDNS data (its OPT record
// before the TSIG record), nothing else; encoded for UDP within max_size less
// the TSIG record, so cut as the encoder cuts when even that does not fit.
// message must be the value the bytes encode; it is consulted only when the
// limit is exceeded.
[[nodiscard]] std::optional<dns::tsig_op::signed_message> sign(const std::optional<std::string>& mac,
                                                              std::optional<int> max_size,
                                                              const dns::name::t& key_name,
                                                              const dns::tsig::t& v, const dns::dnskey::t& key,
                                                              const dns::packet::t& message,
                                                              std::string_view bytes);

// Verifies the received TSIG data v of key_name over the signed part (the
// received bytes before the TSIG record).  In order, the first failure ends
// it:
//   - Bad_key: the key text is not valid base64, the key's algorithm is not
//     a TSIG algorithm or not v.algorithm, or the signed part is shorter
//     than a header;
//   - the expected MAC is computed over (mac_to_prep(mac), the signed part
//     with v.original_id as its id and ARCOUNT lowered by one);
//   - Bad_truncation: the received MAC's length is not the digest's (a
//     truncated MAC is never accepted);
//   - Invalid_mac: the MACs differ (compared in constant time);
//   - Bad_timestamp: now - fudge < signed < now + fudge does not hold, or now
//     does not fit 48 bits.
// Ok: (v with its time signed replaced by now, the received MAC).
struct raw_verified {
  dns::tsig::t tsig;
  std::string mac;
};
[[nodiscard]] std::expected<raw_verified, dns::tsig_op::e> verify_raw(const std::optional<std::string>& mac,
                                                                      const base::ptime::t& now,
                                                                      const dns::name::t& key_name,
                                                                      const dns::dnskey::t& key,
                                                                      const dns::tsig::t& v,
                                                                      std::string_view signed_part);

// The server-side verifier: Bad_key without a key, else verify_raw.  A
// failure is logged ("error {} while verifying {}").  For a request the
// refusal carries the answer to send back: NotAuth, the request's id,
// question and opcode, no flags, and a TSIG record keeping the request's
// algorithm, times and original id: for Bad_timestamp error BadTime with
// other time now, signed and chained to the request's MAC; for the others an
// empty MAC and error BadVersOrSig, BadTrunc or BadKey, unsigned.  A reply
// that fails gets no answer.
[[nodiscard]] std::expected<dns::tsig_op::verified, dns::tsig_op::refusal> verify(
    const std::optional<std::string>& mac, const base::ptime::t& now, const dns::packet::t& message,
    const dns::name::t& key_name, const std::optional<dns::dnskey::t>& key, const dns::tsig::t& v,
    std::string_view signed_part);

struct encode_opts {
  dns::packet::proto proto = dns::packet::proto::Udp;  // selects the encoder's size limit
  std::optional<std::string> mac = std::nullopt;        // the previous MAC, none to start an exchange
};

// Encodes m for the transport and signs it: the key's TSIG algorithm, time
// signed now, fudge 300 s, original id m's id, no error, no other time.
// Key_algorithm when the key's algorithm has no TSIG algorithm,
// Tsig_creation when now does not fit 48 bits, Sign when sign refuses.
//
// When the encoding was truncated (TC set; it ends after its last whole
// record) the encoder's limit is the signer's, so that the TSIG record never
// pushes the message past it: a reply then becomes the signed truncated
// error answer sign makes, and a request fails with Sign — also when the TSIG
// record would still fit, since a request cut short has lost records.
// Ok: the signed bytes and their MAC.
[[nodiscard]] std::expected<dns::tsig_op::signed_message, s> encode_and_sign(const dns::packet::t& m,
                                                                            const base::ptime::t& now,
                                                                            const dns::dnskey::t& key,
                                                                            const dns::name::t& key_name,
                                                                            const encode_opts& o = {});

// A received message that verified: the message as decoded, its TSIG data
// and MAC as received (the MAC is the previous MAC for the next message of
// the exchange).
struct verified_message {
  dns::packet::t message;
  dns::tsig::t tsig;
  std::string mac;
};

// Decodes the bytes and verifies their TSIG record with verify_raw (key_name
// as given, mac the request's MAC when the bytes are its answer, the bytes
// before the record as the signed part).  Decode, Unsigned without a TSIG
// record, Invalid_key when the record's owner is not key_name (letter case
// aside), Crypto for a verification error.
[[nodiscard]] std::expected<verified_message, e> decode_and_verify(const base::ptime::t& now,
                                                                   const dns::dnskey::t& key,
                                                                   const dns::name::t& key_name,
                                                                   std::string_view bytes,
                                                                   const std::optional<std::string>& mac = std::nullopt);

}  // namespace dns_tsig
