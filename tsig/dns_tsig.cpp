#include "tsig/dns_tsig.hpp"

#include <fmt/format.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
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

constexpr std::size_t header_length = 12;
constexpr int max_u16 = 0xffff;
constexpr std::size_t max_digest = SHA512_DIGEST_SIZE;

const std::uint8_t* u8(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }

// HMAC with the hash of one TSIG algorithm, keyed once and then run over the
// MAC input in pieces.  The keyed state stands for the secret: it is wiped
// when the object ends.  After digest the context is keyed again, ready for
// another input.
class hmac {
 public:
  explicit hmac(tsig::algorithm a) : a_(a) {}
  hmac(const hmac&) = delete;
  hmac& operator=(const hmac&) = delete;
  ~hmac() { explicit_bzero(&ctx_, context_size()); }

  std::size_t size() const {
    switch (a_) {
      case tsig::algorithm::SHA1: return SHA1_DIGEST_SIZE;
      case tsig::algorithm::SHA224: return SHA224_DIGEST_SIZE;
      case tsig::algorithm::SHA256: return SHA256_DIGEST_SIZE;
      case tsig::algorithm::SHA384: return SHA384_DIGEST_SIZE;
      case tsig::algorithm::SHA512: return SHA512_DIGEST_SIZE;
    }
    return SHA256_DIGEST_SIZE;
  }

  void set_key(std::string_view k) {
    switch (a_) {
      case tsig::algorithm::SHA1: hmac_sha1_set_key(&ctx_.sha1, k.size(), u8(k.data())); return;
      case tsig::algorithm::SHA224: hmac_sha224_set_key(&ctx_.sha256, k.size(), u8(k.data())); return;
      case tsig::algorithm::SHA256: hmac_sha256_set_key(&ctx_.sha256, k.size(), u8(k.data())); return;
      case tsig::algorithm::SHA384: hmac_sha384_set_key(&ctx_.sha512, k.size(), u8(k.data())); return;
      case tsig::algorithm::SHA512: hmac_sha512_set_key(&ctx_.sha512, k.size(), u8(k.data())); return;
    }
  }

  void update(std::string_view b) {
    switch (a_) {
      case tsig::algorithm::SHA1: hmac_sha1_update(&ctx_.sha1, b.size(), u8(b.data())); return;
      case tsig::algorithm::SHA224:
      case tsig::algorithm::SHA256: hmac_sha256_update(&ctx_.sha256, b.size(), u8(b.data())); return;
      case tsig::algorithm::SHA384:
      case tsig::algorithm::SHA512: hmac_sha512_update(&ctx_.sha512, b.size(), u8(b.data())); return;
    }
  }

  // The bytes of the union that the algorithm uses.
  std::size_t context_size() const {
    switch (a_) {
      case tsig::algorithm::SHA1: return sizeof ctx_.sha1;
      case tsig::algorithm::SHA224:
      case tsig::algorithm::SHA256: return sizeof ctx_.sha256;
      case tsig::algorithm::SHA384:
      case tsig::algorithm::SHA512: return sizeof ctx_.sha512;
    }
    return sizeof ctx_;
  }

  // Writes size() bytes.
  void digest(char* out) {
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    switch (a_) {
      case tsig::algorithm::SHA1: hmac_sha1_digest(&ctx_.sha1, SHA1_DIGEST_SIZE, o); return;
      case tsig::algorithm::SHA224: hmac_sha224_digest(&ctx_.sha256, SHA224_DIGEST_SIZE, o); return;
      case tsig::algorithm::SHA256: hmac_sha256_digest(&ctx_.sha256, SHA256_DIGEST_SIZE, o); return;
      case tsig::algorithm::SHA384: hmac_sha384_digest(&ctx_.sha512, SHA384_DIGEST_SIZE, o); return;
      case tsig::algorithm::SHA512: hmac_sha512_digest(&ctx_.sha512, SHA512_DIGEST_SIZE, o); return;
    }
  }

 private:
  tsig::algorithm a_;
  union {
    hmac_sha1_ctx sha1;
    hmac_sha256_ctx sha256;  // also SHA-224
    hmac_sha512_ctx sha512;  // also SHA-384
  } ctx_;
};

// Keys h with the secret decoded from the key's base64 text; false when the
// text is not valid base64.  The secret goes into a buffer sized up front
// (on the stack for any usual key), is never moved or copied, and is wiped
// before the buffer is released.
bool key_from_text(hmac& h, const dns::dnskey::t& key) {
  const std::size_t room = base::base64::decoded_max(key.key.size());
  std::array<char, 192> fixed;
  std::unique_ptr<char[]> heap;
  std::span<char> buf(fixed.data(), std::min(room, fixed.size()));
  if (room > fixed.size()) {
    heap = std::make_unique_for_overwrite<char[]>(room);
    buf = std::span<char>(heap.get(), room);
  }
  auto n = base::base64::decode_to(key.key, buf);
  if (n) h.set_key(std::string_view(buf.data(), *n));
  explicit_bzero(buf.data(), buf.size());
  return n.has_value();
}

// The request-MAC prefix: the previous MAC's length (2 bytes), then the MAC.
// The caller has checked that the MAC fits 16 bits.
void update_prefix(hmac& h, const std::optional<std::string>& mac) {
  if (!mac) return;
  const std::array<char, 2> len{static_cast<char>(mac->size() >> 8), static_cast<char>(mac->size() & 0xff)};
  h.update({len.data(), len.size()});
  h.update(*mac);
}

bool prefix_fits(const std::optional<std::string>& mac) {
  return !mac || mac->size() <= static_cast<std::size_t>(max_u16);
}

// The message (at least a header) with its id replaced by original_id and
// ARCOUNT moved by arcount_delta (modulo 65536): the header from a copy of
// its 12 bytes, the rest straight from the message.
void update_message(hmac& h, std::string_view message, std::uint16_t original_id, int arcount_delta) {
  std::array<char, header_length> head;
  std::memcpy(head.data(), message.data(), header_length);
  head[0] = static_cast<char>(original_id >> 8);
  head[1] = static_cast<char>(original_id & 0xff);
  const int arcount = (static_cast<unsigned char>(head[10]) << 8) | static_cast<unsigned char>(head[11]);
  const auto moved = static_cast<std::uint16_t>((arcount + arcount_delta) & max_u16);
  head[10] = static_cast<char>(moved >> 8);
  head[11] = static_cast<char>(moved & 0xff);
  h.update({head.data(), head.size()});
  h.update(message.substr(header_length));
}

// Room for the TSIG variables: a key name and an algorithm name of at most
// 255 bytes each, class and TTL, times, error and other data.
using vars_buffer = std::array<char, 2 * 255 + 6 + 8 + 10>;

// The TSIG variables of key_name and v, written into a fixed buffer.
void update_variables(hmac& h, const dns::name::t& key_name, const tsig::t& v) {
  vars_buffer vars;
  const std::size_t n = tsig::raw_size(key_name, v);
  if (n > vars.size()) {
    h.update(tsig::encode_raw(key_name, v));
    return;
  }
  tsig::write_raw(key_name, v, vars.data());
  h.update({vars.data(), n});
}

// A key whose algorithm has no TSIG counterpart matches nothing. sign and verify_raw ask this
// before decoding the secret, so the algorithm named in a record can never make a key work with
// another hash.
bool key_matches(const dns::dnskey::t& key, tsig::algorithm a) {
  auto k = dns::dnskey::dnskey_to_tsig_algo(key);
  return k && *k == a;
}

// Whether RDLENGTH (and the MAC size within it) can describe the record
// data of v with a MAC of mac_size bytes.
bool rdata_fits(const tsig::t& v, std::size_t mac_size) {
  std::size_t size = tsig::algorithm_to_name(v.algorithm).wire_size() + 16 + mac_size + (v.other ? 6 : 0);
  return size <= static_cast<std::size_t>(max_u16);
}

// too_long means that only the size limit stood in the way, which lets sign replace a reply with a
// shorter answer; refused ends the attempt.
enum class add_failure { refused, too_long };

// Checks shared by add_tsig and the signer: the record's size, or why it
// cannot be appended to the message.
std::expected<std::size_t, add_failure> record_size(std::optional<int> max_size, const dns::name::t& key_name,
                                                   const tsig::t& v, std::size_t mac_size,
                                                   std::string_view message) {
  if (message.size() < header_length) return std::unexpected(add_failure::refused);
  if (bytes::get_u16(message, 10) == max_u16) return std::unexpected(add_failure::refused);
  if (!rdata_fits(v, mac_size)) return std::unexpected(add_failure::refused);
  const std::size_t record = tsig::full_size(key_name, v, mac_size);
  if (max_size && (*max_size < 0 || message.size() + record > static_cast<std::size_t>(*max_size)))
    return std::unexpected(add_failure::too_long);
  return record;
}

// The message with ARCOUNT raised by one and the TSIG record of key_name, v
// and mac appended: one string, written once.  fill then runs on the record
// in place (the signer puts the MAC in).
template <typename Fill>
std::string with_record(std::string_view message, std::size_t record, const dns::name::t& key_name,
                        const tsig::t& v, std::string_view mac, Fill&& fill) {
  std::string r;
  r.resize_and_overwrite(message.size() + record, [&](char* p, std::size_t n) {
    std::memcpy(p, message.data(), message.size());
    const auto arcount = static_cast<std::uint16_t>(
        ((static_cast<unsigned char>(p[10]) << 8) | static_cast<unsigned char>(p[11])) + 1);
    p[10] = static_cast<char>(arcount >> 8);
    p[11] = static_cast<char>(arcount & 0xff);
    tsig::write_full(key_name, v, mac, p + message.size());
    fill(p + message.size());
    return n;
  });
  return r;
}

std::expected<std::string, add_failure> append_tsig(std::optional<int> max_size, const dns::name::t& key_name,
                                                    const tsig::t& v, std::string_view message) {
  auto record = record_size(max_size, key_name, v, v.mac.size(), message);
  if (!record) return std::unexpected(record.error());
  return with_record(message, *record, key_name, v, v.mac, [](char*) {});
}

// Signs message (a whole encoded message without its TSIG record, record
// the size record_size gave) for v with the keyed h.  The record is written
// once into the output with room for the MAC; the MAC input is hashed as
// prefix, message with original id, then the TSIG variables gathered out of
// that record (it holds them all, around its type, RDLENGTH, MAC size, MAC
// and original id); the MAC goes into its field.
dns::tsig_op::signed_message sign_bytes(hmac& h, const std::optional<std::string>& prev,
                                        const dns::name::t& key_name, const tsig::t& v, std::string_view message,
                                        std::size_t record) {
  const std::size_t mac_size = h.size();
  const std::array<char, max_digest> no_mac{};
  std::string mac;
  const std::string_view room(no_mac.data(), mac_size);
  std::string bytes = with_record(message, record, key_name, v, room, [&](char* rec) {
    const std::size_t owner = key_name.wire_size();
    const std::size_t alg = tsig::algorithm_to_name(v.algorithm).wire_size();
    const std::size_t mac_at = owner + 10 + alg + 10;
    const std::size_t tail_at = mac_at + mac_size + 2;
    vars_buffer vars;
    char* p = vars.data();
    auto take = [&](std::size_t at, std::size_t n) {
      std::memcpy(p, rec + at, n);
      p += n;
    };
    take(0, owner);                  // key name
    take(owner + 2, 6);              // class, TTL
    take(owner + 10, alg + 8);       // algorithm name, time signed, fudge
    take(tail_at, record - tail_at);  // error, other length, other time
    update_prefix(h, prev);
    update_message(h, message, v.original_id, 0);
    h.update({vars.data(), static_cast<std::size_t>(p - vars.data())});
    h.digest(rec + mac_at);
    mac = std::string(rec + mac_at, mac_size);
  });
  return {std::move(bytes), std::move(mac)};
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
  hmac h(v.algorithm);
  h.set_key(secret);
  h.update(bytes);
  update_variables(h, key_name, v);
  std::string r(h.size(), '\0');
  h.digest(r.data());
  return r;
}

std::optional<std::string> mac_to_prep(const std::optional<std::string>& mac) {
  if (!mac) return std::string{};
  if (!prefix_fits(mac)) return std::nullopt;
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
  if (!prefix_fits(mac) || bytes.size() < header_length) return std::nullopt;
  hmac h(v.algorithm);
  if (!key_from_text(h, key)) return std::nullopt;
  auto record = record_size(max_size, key_name, v, h.size(), bytes);
  if (record) return sign_bytes(h, mac, key_name, v, bytes, *record);
  if (record.error() != add_failure::too_long) return std::nullopt;
  auto reply = packet::to_reply(message.data);
  if (!reply) {
    base::log::err(log_src(), "dns_tsig sign: truncated, is a request, not doing anything");
    return std::nullopt;
  }
  base::log::err(log_src(), "dns_tsig sign: truncated reply {}, sending tsig error",
                 base::pretty::with(packet::pp_reply, *reply));
  // The error answer keeps the reply's EDNS data (a truncated answer carries
  // its OPT record too) and is written within the limit less the TSIG
  // record, which follows the OPT record.
  auto answer_msg = packet::with_edns(
      error_answer(message, packet::add(message.header.flags, packet::flag::Truncation),
                   packet::rcode_data(message.data)),
      message.edns);
  const auto room = static_cast<int>(tsig::full_size(key_name, v, h.size()));
  auto answer = packet::encode(packet::proto::Udp, answer_msg, std::max(*max_size, 0) - room);
  auto answer_record = record_size(std::nullopt, key_name, v, h.size(), answer.bytes);
  if (!answer_record) return std::nullopt;
  return sign_bytes(h, mac, key_name, v, answer.bytes, *answer_record);
}

std::expected<raw_verified, op_e> verify_raw(const std::optional<std::string>& mac, const base::ptime::t& now,
                                          const dns::name::t& key_name, const dns::dnskey::t& key,
                                          const tsig::t& v, std::string_view signed_part) {
  if (!key_matches(key, v.algorithm) || signed_part.size() < header_length)
    return std::unexpected(dns::tsig_op::Bad_key{key_name, v});
  if (!prefix_fits(mac)) return std::unexpected(dns::tsig_op::Invalid_mac{key_name, v});
  hmac h(v.algorithm);
  if (!key_from_text(h, key)) return std::unexpected(dns::tsig_op::Bad_key{key_name, v});
  update_prefix(h, mac);
  update_message(h, signed_part, v.original_id, -1);
  update_variables(h, key_name, v);
  std::array<char, max_digest> want;
  h.digest(want.data());
  if (v.mac.size() != h.size()) return std::unexpected(dns::tsig_op::Bad_truncation{key_name, v});
  if (memeql_sec(v.mac.data(), want.data(), h.size()) == 0)
    return std::unexpected(dns::tsig_op::Invalid_mac{key_name, v});
  if (!tsig::valid_time(now, v)) return std::unexpected(dns::tsig_op::Bad_timestamp{key_name, v, key});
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
