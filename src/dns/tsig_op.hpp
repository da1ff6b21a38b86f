// The shapes of a TSIG signer and verifier, so that code which sends or
// answers messages can be handed them as values without depending on the
// signature module; the verification error and its printer; and a signer and
// a verifier that only refuse.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/pretty.hpp"
#include "base/ptime.hpp"
#include "dns/packet/packet.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr/tsig.hpp"
#include "dns/wire/name.hpp"

namespace dns::tsig_op {

// No usable key for the key name (or no verification at all).
struct Bad_key {
  name::t key_name;
  tsig::t tsig;
};
// The MAC does not verify.
struct Invalid_mac {
  name::t key_name;
  tsig::t tsig;
};
// The MAC is truncated in a way that is not accepted.
struct Bad_truncation {
  name::t key_name;
  tsig::t tsig;
};
// The signing time lies outside the allowed window.
struct Bad_timestamp {
  name::t key_name;
  tsig::t tsig;
  dnskey::t key;
};

using e = std::variant<Bad_key, Invalid_mac, Bad_truncation, Bad_timestamp>;

// "bad key {}: {}", "invalid mac {} {}", "bad truncation {} {}",
// "bad timestamp: {} {} {}": the key name, the TSIG data and, for a bad
// timestamp, the key as dnskey::pp prints it (flags, algorithm, key tag;
// never the key material).
void pp_e(base::pretty::out& o, const e& x);

// A signed message: the encoded message with the TSIG record appended, and
// the MAC computed for it (kept to verify the answer, or to sign the next
// message of a sequence).
struct signed_message {
  std::string bytes;
  std::string mac;
};

// A signer: (previous MAC — of the request when an answer is signed, of the
// previous message in a sequence —, maximum size of the signed message in
// bytes, key name, TSIG data to complete, key, message, the message's encoded
// bytes).  None when signing is not possible.
using sign = std::function<std::optional<signed_message>(
    const std::optional<std::string>& mac, std::optional<int> max_size, const name::t& key_name,
    const tsig::t& tsig, const dnskey::t& key, const packet::t& message, std::string_view bytes)>;

// What a verifier accepted: the TSIG data as verified, the MAC found in the
// message and the key used.
struct verified {
  tsig::t tsig;
  std::string mac;
  dnskey::t key;
};

// Why a verifier refused, and the answer (signed or not) a server may send
// back to the peer, as the verifier decides.
struct refusal {
  tsig_op::e error;
  std::optional<std::string> answer;
};

// A verifier: (previous MAC — of the request, when its answer is verified —,
// now, the decoded message, the key name (owner of the received TSIG
// record), the key if one is known, the received TSIG data, the signed part).
//
// The signed part is the received message's bytes from offset 0 up to the
// first byte of the TSIG record, at message.tsig->off (see signed_part); the
// verifier hashes it with the original id and ARCOUNT lowered by one.
using verify = std::function<std::expected<verified, refusal>(
    const std::optional<std::string>& mac, const base::ptime::t& now, const packet::t& message,
    const name::t& key_name, const std::optional<dnskey::t>& key, const tsig::t& tsig,
    std::string_view signed_part)>;

// The signed part of received bytes whose decoded message is m: the bytes
// before m's TSIG record.  None when m has no TSIG record or its offset does
// not lie within the bytes after the header.
std::optional<std::string_view> signed_part(std::string_view received, const packet::t& m);

// Always refuses with Bad_key, the key name "no.verification" (not the one
// passed in) and the TSIG data passed in, and no answer.
std::expected<verified, refusal> no_verify(const std::optional<std::string>& mac, const base::ptime::t& now,
                                           const packet::t& message, const name::t& key_name,
                                           const std::optional<dnskey::t>& key, const tsig::t& tsig,
                                           std::string_view signed_part);

// Always none.
std::optional<signed_message> no_sign(const std::optional<std::string>& mac, std::optional<int> max_size,
                                      const name::t& key_name, const tsig::t& tsig, const dnskey::t& key,
                                      const packet::t& message, std::string_view bytes);

}  // namespace dns::tsig_op
