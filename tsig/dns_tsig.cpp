/*
 * Signs DNS messages with an HMAC carried in an appended TSIG record, and verifies received ones
 * by rebuilding the same MAC input and comparing digests. Signing and verification meet in
 * mac_input and hmac_over: the signer passes the message before the record is counted, the
 * verifier takes that count off again. sign and verify_raw work on encoded bytes. encode_and_sign
 * and decode_and_verify put the packet encoder and decoder around them, and verify turns a failure
 * into an answer for the sender. The state shared between calls is the fetched HMAC and the log
 * source, both created on first use.
 */
#include "tsig/dns_tsig.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "dns/packet/decode.hpp"
#include "dns/packet/encode.hpp"

namespace dns_tsig {

namespace {

namespace bytes = base::bytes;
namespace tsig = dns::tsig;
namespace packet = dns::packet;
using op_e = dns::tsig_op::e;

// The id at byte 0, the flags at byte 2 and ARCOUNT at byte 10 all lie inside these 12 bytes, so
// one length check against it covers the header reads and writes below.
constexpr std::size_t header_length = 12;
// Serves both as the upper limit of 16-bit wire fields and as the mask that wraps a sum back into
// 16 bits.
constexpr int max_u16 = 0xffff;

struct evp_mac_free {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct evp_mac_ctx_free {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
using mac_ctx_ptr = std::unique_ptr<EVP_MAC_CTX, evp_mac_ctx_free>;

// The HMAC implementation, fetched once; OpenSSL allows one fetched EVP_MAC
// to be shared by all threads.
EVP_MAC* hmac() {
  // The initializer runs once, so a failed fetch is remembered as null and not retried; hmac_over
  // turns that null into an empty result.
  static const std::unique_ptr<EVP_MAC, evp_mac_free> m{EVP_MAC_fetch(nullptr, "HMAC", nullptr)};
  return m.get();
}

const char* digest_name(tsig::algorithm a) {
  switch (a) {
    case tsig::algorithm::SHA1: return "SHA1";
    case tsig::algorithm::SHA224: return "SHA224";
    case tsig::algorithm::SHA256: return "SHA256";
    case tsig::algorithm::SHA384: return "SHA384";
    case tsig::algorithm::SHA512: return "SHA512";
  }
  // Reached only for a value that is none of the enumerators. With no default in the switch, a
  // compiler can warn when a new algorithm is left out.
  return "SHA256";
}

// HMAC of the whole MAC input in one call.
std::optional<std::string> hmac_over(tsig::algorithm a, std::string_view secret, std::string_view input) {
  EVP_MAC* m = hmac();
  if (m == nullptr) return std::nullopt;
  mac_ctx_ptr ctx{EVP_MAC_CTX_new(m)};
  if (!ctx) return std::nullopt;
  // OpenSSL reads the array up to its end marker, so that must stay last. Length 0 tells it to
  // measure the digest name with strlen, and the const_cast is there only because the constructor
  // takes a non-const pointer.
  std::array<OSSL_PARAM, 2> params{
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest_name(a)), 0),
      OSSL_PARAM_construct_end()};
  // A null key would mean "keep the previous key"; an empty secret still
  // needs a valid pointer.
  static const unsigned char no_key = 0;
  const auto* key = secret.empty() ? &no_key : reinterpret_cast<const unsigned char*>(secret.data());
  if (EVP_MAC_init(ctx.get(), key, secret.size(), params.data()) != 1) return std::nullopt;
  if (EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
    return std::nullopt;
  // EVP_MAX_MD_SIZE has room for the longest digest offered here, the 64 bytes of SHA512.
  // EVP_MAC_final sets len to the real length, 20 for SHA1 or 32 for SHA256, and only that many
  // bytes are returned.
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  std::size_t len = 0;
  if (EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

// Wipes a buffer that held a decoded secret, its spare capacity included.
struct wipe_on_exit {
  explicit wipe_on_exit(std::string& buf) : s(buf) {}
  // A reference, so the buffer must outlive this object and must not be reallocated while it holds
  // a secret, or the old storage would be missed.
  std::string& s;
  wipe_on_exit(const wipe_on_exit&) = delete;
  wipe_on_exit& operator=(const wipe_on_exit&) = delete;
  ~wipe_on_exit() { OPENSSL_cleanse(s.data(), s.capacity()); }
};

// Runs f with the secret decoded from the key's base64 text; none when the
// text is not valid base64.  The secret is never moved or copied, and is
// wiped before returning.
template <typename F>
auto with_secret(const dns::dnskey::t& key, F&& f) -> std::optional<std::invoke_result_t<F, std::string_view>> {
  // The result has two layers when f itself returns an optional: the outer one is empty for bad
  // base64, the inner one when f failed. verify_raw relies on this to tell Bad_key from
  // Invalid_mac.
  auto decoded = base::base64::decode(key.key);
  if (!decoded) return std::nullopt;
  // Declared after decoded, so it is destroyed first and wipes the buffer while it still exists,
  // also when f throws. The view given to f must not be kept beyond the call.
  wipe_on_exit wipe{*decoded};
  return f(std::string_view(*decoded));
}

// The MAC input: prefix, then the message with id replaced by original_id and
// ARCOUNT moved by arcount_delta (modulo 65536), then the TSIG variables.
// The message holds at least a header.
std::string mac_input(std::string_view prefix, std::string_view message, std::uint16_t original_id,
                      int arcount_delta, const dns::name::t& key_name, const tsig::t& v) {
  std::string vars = tsig::encode_raw(key_name, v);
  std::string in;
  in.reserve(prefix.size() + message.size() + vars.size());
  in.append(prefix).append(message).append(vars);
  // The header offsets count from the start of the message, which sits behind the prefix. After a
  // 32-byte previous MAC the prefix is 34 bytes, so the id is at 34 and ARCOUNT at 44.
  const int at = static_cast<int>(prefix.size());
  bytes::set_u16(in, at, original_id);
  // The sum is computed as an int and may go negative: ARCOUNT 0 with delta -1 gives -1, which the
  // mask turns into 65535. An ARCOUNT of 1 becomes 0, the count before the TSIG record was added.
  bytes::set_u16(in, at + 10, static_cast<std::uint16_t>((bytes::get_u16(in, at + 10) + arcount_delta) & max_u16));
  return in;
}

// A key whose algorithm has no TSIG counterpart matches nothing. sign and verify_raw ask this
// before decoding the secret, so the algorithm named in a record can never make a key work with
// another hash.
bool key_matches(const dns::dnskey::t& key, tsig::algorithm a) {
  auto k = dns::dnskey::dnskey_to_tsig_algo(key);
  return k && *k == a;
}

// The size of the TSIG record data when its RDLENGTH (and MAC size) can
// describe it.
bool rdata_fits(const tsig::t& v) {
  // The fixed 16 bytes are time signed (6), fudge, MAC size, original id, error and other length
  // (2 each); the other time adds 6. A 13-byte algorithm name with a 32-byte MAC and no other time
  // gives 13 + 16 + 32 = 61.
  std::size_t size = tsig::algorithm_to_name(v.algorithm).wire_size() + 16 + v.mac.size() + (v.other ? 6 : 0);
  return size <= static_cast<std::size_t>(max_u16);
}

// too_long means that only the size limit stood in the way, which lets sign replace a reply with a
// shorter answer; refused ends the attempt.
enum class add_failure { refused, too_long };

std::expected<std::string, add_failure> append_tsig(std::optional<int> max_size, const dns::name::t& key_name,
                                                    const tsig::t& v, std::string_view message) {
  if (message.size() < header_length) return std::unexpected(add_failure::refused);
  std::uint16_t arcount = bytes::get_u16(message, 10);
  if (arcount == max_u16) return std::unexpected(add_failure::refused);
  if (!rdata_fits(v)) return std::unexpected(add_failure::refused);
  std::string record = tsig::encode_full(key_name, v);
  // A negative limit is tested first, because cast to size_t it would become huge and let any
  // message through. The size is that of the finished message, record included.
  if (max_size && (*max_size < 0 || message.size() + record.size() > static_cast<std::size_t>(*max_size)))
    return std::unexpected(add_failure::too_long);
  std::string r;
  r.reserve(message.size() + record.size());
  r.append(message).append(record);
  // Cannot wrap, since 65535 was refused above; the highest count written is 65535, from 65534.
  bytes::set_u16(r, 10, static_cast<std::uint16_t>(arcount + 1));
  return r;
}

// The MAC of message (a whole encoded message without its TSIG record) for
// v, and the signed bytes.
std::optional<dns::tsig_op::signed_message> sign_bytes(std::string_view prefix, std::optional<int> max_size,
                                                       const dns::name::t& key_name, const tsig::t& v,
                                                       std::string_view secret, std::string_view message,
                                                       add_failure* failure) {
  // The delta is 0 because message does not count a TSIG record yet. The MAC has to be computed
  // before append_tsig, which raises ARCOUNT in its own copy.
  auto mac = hmac_over(v.algorithm, secret, mac_input(prefix, message, v.original_id, 0, key_name, v));
  if (!mac) return std::nullopt;
  auto r = append_tsig(max_size, key_name, tsig::with_mac(v, *mac), message);
  if (!r) {
    // Written only when appending failed. If the HMAC failed, the caller's variable keeps its
    // earlier value, so the caller must initialize it.
    if (failure) *failure = r.error();
    return std::nullopt;
  }
  return dns::tsig_op::signed_message{std::move(*r), std::move(*mac)};
}

// Whether the encoder cut the message: TC set in its header.
bool truncated(std::string_view encoded) {
  return encoded.size() >= header_length && (static_cast<unsigned char>(encoded[2]) & 0x02) != 0;
}

// An error answer to m: m's id and question, the given flags and data,
// nothing else; encoded for UDP.
packet::t error_answer(const packet::t& m, packet::flags flags, dns::rcode::t rcode) {
  return packet::create(packet::header::t{m.header.id, flags}, m.question,
                        packet::Rcode_error{rcode, packet::opcode_data(m.data), std::nullopt});
}

// The explicit reference return type avoids a copy and gives a reference into x, valid only while
// x is alive and not moved from. An alternative without a key_name member would not compile.
const dns::name::t& key_name_of(const op_e& x) {
  return std::visit([](const auto& a) -> const dns::name::t& { return a.key_name; }, x);
}
const tsig::t& tsig_of(const op_e& x) {
  return std::visit([](const auto& a) -> const tsig::t& { return a.tsig; }, x);
}

// The TSIG error code an unsigned error answer carries for x.
dns::rcode::t tsig_error_code(const op_e& x) {
  if (std::holds_alternative<dns::tsig_op::Invalid_mac>(x)) return dns::rcode::t::BadVersOrSig;
  if (std::holds_alternative<dns::tsig_op::Bad_truncation>(x)) return dns::rcode::t::BadTrunc;
  if (std::holds_alternative<dns::tsig_op::Bad_timestamp>(x)) return dns::rcode::t::BadTime;
  return dns::rcode::t::BadKey;
}

}  // namespace

const base::log::source& log_src() {
  static const base::log::source& src = base::log::create_source("dns_tsig", "DNS tsig");
  return src;
}

void pp_s(base::pretty::out& o, const s& x) {
  std::visit(
      [&](const auto& a) {
        using X = std::decay_t<decltype(a)>;
        // The last branch takes whatever alternative remains, here Key_algorithm; a new
        // alternative needs its own branch before it.
        if constexpr (std::is_same_v<X, Tsig_creation>) base::pretty::text(o, "failed to create tsig");
        else if constexpr (std::is_same_v<X, Sign>) base::pretty::text(o, "failed to sign");
        else base::pretty::print(o, "algorithm {} not supported for tsig", base::pretty::with(dns::dnskey::pp, a.key));
      },
      x);
}

void pp_e(base::pretty::out& o, const e& x) {
  std::visit(
      [&](const auto& a) {
        using X = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<X, Decode>)
          base::pretty::print(o, "decode {}", base::pretty::with(packet::pp_err, a.err));
        else if constexpr (std::is_same_v<X, Unsigned>)
          base::pretty::print(o, "unsigned {}", a.message);
        else if constexpr (std::is_same_v<X, Crypto>)
          base::pretty::print(o, "crypto {}", base::pretty::with(dns::tsig_op::pp_e, a.err));
        else
          base::pretty::print(o, "invalid key, expected {}, but {} was used", base::pretty::with(base::domain_name::pp, a.expected),
                              base::pretty::with(base::domain_name::pp, a.used));
      },
      x);
}

std::optional<std::string> compute_tsig(const dns::name::t& key_name, const tsig::t& v, std::string_view secret,
                                        std::string_view bytes) {
  // Unlike mac_input, this leaves the id and ARCOUNT in bytes as they are, so the caller supplies
  // any prefix and a header already adjusted.
  std::string vars = tsig::encode_raw(key_name, v);
  std::string in;
  in.reserve(bytes.size() + vars.size());
  in.append(bytes).append(vars);
  return hmac_over(v.algorithm, secret, in);
}

std::optional<std::string> mac_to_prep(const std::optional<std::string>& mac) {
  // No MAC and an empty MAC differ: the first gives an empty prefix, the second two zero bytes. A
  // 32-byte MAC gives 00 20 followed by its 32 bytes.
  if (!mac) return std::string{};
  if (mac->size() > static_cast<std::size_t>(max_u16)) return std::nullopt;
  std::string r(2, '\0');
  bytes::set_u16(r, 0, static_cast<std::uint16_t>(mac->size()));
  return r + *mac;
}

std::optional<std::string> add_tsig(std::optional<int> max_size, const dns::name::t& key_name, const tsig::t& v,
                                    std::string_view message) {
  // Takes the MAC from v as it stands and computes none. The reason for a failure is dropped here;
  // sign needs it and so goes through sign_bytes instead.
  auto r = append_tsig(max_size, key_name, v, message);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<dns::tsig_op::signed_message> sign(const std::optional<std::string>& mac, std::optional<int> max_size,
                                                 const dns::name::t& key_name, const tsig::t& v,
                                                 const dns::dnskey::t& key, const packet::t& message,
                                                 std::string_view bytes) {
  if (!key_matches(key, v.algorithm)) return std::nullopt;
  auto prefix = mac_to_prep(mac);
  // The length is checked before mac_input runs, as that writes at bytes 0 and 10 of the message
  // without checking.
  if (!prefix || bytes.size() < header_length) return std::nullopt;
  auto r = with_secret(key, [&](std::string_view secret) -> std::optional<dns::tsig_op::signed_message> {
    // Starts as refused so that an HMAC failure, which leaves it untouched, is not mistaken for a
    // message that is too long.
    add_failure failure = add_failure::refused;
    auto signed_ = sign_bytes(*prefix, max_size, key_name, v, secret, bytes, &failure);
    if (signed_ || failure != add_failure::too_long) return signed_;
    auto reply = packet::to_reply(message.data);
    if (!reply) {
      base::log::err(log_src(), "dns_tsig sign: truncated, is a request, not doing anything");
      return std::nullopt;
    }
    base::log::err(log_src(), "dns_tsig sign: truncated reply {}, sending tsig error",
                   base::pretty::with(packet::pp_reply, *reply));
    // The fallback is encoded from scratch, with the id and question of message, so the oversized
    // bytes play no further part.
    auto answer = packet::encode(
        packet::proto::Udp, error_answer(message, packet::add(message.header.flags, packet::flag::Truncation),
                                         packet::rcode_data(message.data)));
    // Signed with the same prefix and variables as the first attempt, but without a limit, so this
    // cannot fail as too_long and needs no place to report a reason.
    return sign_bytes(*prefix, std::nullopt, key_name, v, secret, answer.bytes, nullptr);
  });
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::expected<raw_verified, op_e> verify_raw(const std::optional<std::string>& mac, const base::ptime::t& now,
                                          const dns::name::t& key_name, const dns::dnskey::t& key,
                                          const tsig::t& v, std::string_view signed_part) {
  // The length test must come before mac_input, which patches the header in place.
  if (!key_matches(key, v.algorithm) || signed_part.size() < header_length)
    return std::unexpected(dns::tsig_op::Bad_key{key_name, v});
  auto prefix = mac_to_prep(mac);
  if (!prefix) return std::unexpected(dns::tsig_op::Invalid_mac{key_name, v});
  auto expected = with_secret(key, [&](std::string_view secret) {
    // The received header already counts the TSIG record, which the signer's input did not, hence
    // -1.
    return hmac_over(v.algorithm, secret, mac_input(*prefix, signed_part, v.original_id, -1, key_name, v));
  });
  // The outer result is empty when the key text did not decode, the inner one below when the HMAC
  // could not be computed.
  if (!expected) return std::unexpected(dns::tsig_op::Bad_key{key_name, v});
  if (!*expected) return std::unexpected(dns::tsig_op::Invalid_mac{key_name, v});
  const std::string& want = **expected;
  // Besides rejecting shortened and overlong MACs, this guards the comparison below, which reads
  // want.size() bytes from both buffers.
  if (v.mac.size() != want.size()) return std::unexpected(dns::tsig_op::Bad_truncation{key_name, v});
  if (CRYPTO_memcmp(v.mac.data(), want.data(), want.size()) != 0)
    return std::unexpected(dns::tsig_op::Invalid_mac{key_name, v});
  // Checked only after the MAC matched, so the time and fudge judged here are ones the key holder
  // signed. The error carries the key because verify signs its answer to this failure.
  if (!tsig::valid_time(now, v)) return std::unexpected(dns::tsig_op::Bad_timestamp{key_name, v, key});
  // Fails when now does not fit the 48-bit time field, which is reported as a timestamp error too.
  auto at_now = tsig::with_signed(v, now);
  if (!at_now) return std::unexpected(dns::tsig_op::Bad_timestamp{key_name, v, key});
  return raw_verified{std::move(*at_now), v.mac};
}

std::expected<dns::tsig_op::verified, dns::tsig_op::refusal> verify(
    const std::optional<std::string>& mac, const base::ptime::t& now, const packet::t& message,
    const dns::name::t& key_name, const std::optional<dns::dnskey::t>& key, const tsig::t& v,
    std::string_view signed_part) {
  // Stands as the result when no key was given; otherwise a failure of verify_raw replaces it.
  op_e error = dns::tsig_op::Bad_key{key_name, v};
  if (key) {
    auto r = verify_raw(mac, now, key_name, *key, v, signed_part);
    if (r) return dns::tsig_op::verified{std::move(r->tsig), std::move(r->mac), *key};
    error = std::move(r.error());
  }
  base::log::err(log_src(), "error {} while verifying {}", base::pretty::with(dns::tsig_op::pp_e, error),
                 message);
  if (!packet::is_request(message.data)) return std::unexpected(dns::tsig_op::refusal{std::move(error), std::nullopt});

  auto answer_msg = error_answer(message, packet::flags{}, dns::rcode::t::NotAuth);
  auto answer = packet::encode(packet::proto::Udp, answer_msg);
  // This reference and the next point into error, so error may be moved only after their last use.
  const dns::name::t& name = key_name_of(error);
  const tsig::t& received = tsig_of(error);
  std::optional<std::string> bytes;
  // Here the MAC did match, so both sides hold the same key and the answer can be signed with it.
  // The other failures give no such ground and get an empty MAC.
  if (const auto* bt = std::get_if<dns::tsig_op::Bad_timestamp>(&error)) {
    // The record keeps the request's time signed and carries this side's clock in the other field,
    // which lets the sender see the difference. If now cannot be stored there, bytes stays empty.
    if (auto t = tsig::with_other(tsig::with_error(received, dns::rcode::t::BadTime), now)) {
      // The request's MAC goes in as the previous MAC, tying the answer to that request.
      if (auto signed_ = sign(received.mac, answer.max, name, *t, bt->key, answer_msg, answer.bytes))
        bytes = std::move(signed_->bytes);
    }
  } else {
    bytes = add_tsig(answer.max, name,
                     tsig::with_error(tsig::with_mac(received, std::string{}), tsig_error_code(error)),
                     answer.bytes);
  }
  // If no record could be made or added, the plain NotAuth answer goes out without one, so a
  // request still gets a reply. The encoded bytes are moved only here, after sign and add_tsig
  // have read them.
  if (!bytes) bytes = std::move(answer.bytes);
  return std::unexpected(dns::tsig_op::refusal{std::move(error), std::move(bytes)});
}

std::expected<dns::tsig_op::signed_message, s> encode_and_sign(const packet::t& m, const base::ptime::t& now,
                                                               const dns::dnskey::t& key, const dns::name::t& key_name,
                                                               const encode_opts& o) {
  auto encoded = packet::encode(o.proto, m);
  auto alg = dns::dnskey::dnskey_to_tsig_algo(key);
  if (!alg) return std::unexpected(Key_algorithm{key});
  // With the original id equal to the header id, the id that mac_input writes is the one already
  // in the bytes.
  auto v = tsig::tsig(*alg, now, {.original_id = m.header.id});
  if (!v) return std::unexpected(Tsig_creation{});
  // A cut message may not grow past the limit it was cut at; sign then
  // answers a reply with its signed truncated error answer.
  const bool cut = truncated(encoded.bytes);
  // Without a limit append_tsig skips its length check, so an uncut message takes the record
  // whatever the final size. A cut reply with enough room left is signed as it is, with TC still
  // set.
  auto r = sign(o.mac, cut ? std::optional<int>(encoded.max) : std::nullopt, key_name, *v, key, m, encoded.bytes);
  if (!r) return std::unexpected(Sign{});
  // A request is never sent with records missing, even when the TSIG record
  // fits into the room the cut left.
  if (cut && packet::is_request(m.data)) return std::unexpected(Sign{});
  return std::move(*r);
}

std::expected<verified_message, e> decode_and_verify(const base::ptime::t& now, const dns::dnskey::t& key,
                                                     const dns::name::t& key_name, std::string_view bytes,
                                                     const std::optional<std::string>& mac) {
  auto m = packet::decode(bytes);
  if (!m) return std::unexpected(Decode{std::move(m.error())});
  if (!m->tsig) return std::unexpected(Unsigned{std::move(*m)});
  const auto& found = *m->tsig;
  // Compared before any cryptography, so a message signed under another name is reported as such
  // and not as a MAC failure.
  if (!base::domain_name::equal(found.key_name, key_name)) return std::unexpected(Invalid_key{key_name, found.key_name});
  auto part = dns::tsig_op::signed_part(bytes, *m);
  // The decoder puts the record after the header and within the bytes; a
  // part it could not give is one no key verifies.
  if (!part) return std::unexpected(Crypto{dns::tsig_op::Bad_key{key_name, found.tsig}});
  auto r = verify_raw(mac, now, key_name, key, found.tsig, *part);
  if (!r) return std::unexpected(Crypto{std::move(r.error())});
  // Copied before the message is moved out below, because found refers into it. This is the record
  // as received, while r->tsig has its time signed replaced by now.
  tsig::t received = found.tsig;
  return verified_message{std::move(*m), std::move(received), std::move(r->mac)};
}

}  // namespace dns_tsig
