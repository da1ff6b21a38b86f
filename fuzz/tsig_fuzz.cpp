// Signing and verification with fixed keys, on messages and TSIG fields the
// input chooses.  The input is read as a message (the tool's update when it
// does not decode) and its last 16 bytes choose the rest: the key (one per
// HMAC algorithm), time signed against a fixed now, fudge, original id, TSIG
// error and other time, the previous MAC at signing and at verification, the
// key name the verifier expects, and one byte flipped after signing.  The
// message is encoded, signed (dns_tsig::sign) and handed to
// dns_tsig::decode_and_verify, whose outcome is known in advance:
//   - a flip in the signed part (after the id) or in the MAC never verifies;
//   - else another key name is Invalid_key, a previous MAC that differs from
//     the signer's is Invalid_mac, a time signed outside now ± fudge (bounds
//     excluded) is Bad_timestamp;
//   - else it verifies, with the signer's MAC, the TSIG data as signed and
//     the message as encoded (a flip in the id, which the MAC does not cover,
//     shows in the message's id).
// No error text holds a key's text unless the input held it.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/kivrane.hpp"
#include "base/domain_name.hpp"
#include "base/ip.hpp"
#include "base/pretty.hpp"
#include "dns/core.hpp"
#include "dns/packet/decode.hpp"
#include "dns/packet/encode.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr/tsig.hpp"
#include "tsig/dns_tsig.hpp"
#include "fuzz_support.hpp"

namespace {

namespace p = dns::packet;
namespace rm = dns::rr_map;

constexpr std::array<std::string_view, 5> algorithms{"SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
constexpr std::array<std::string_view, 5> secrets{
    "AAECAwQFBgcICQoLDA0ODxAREhM=", "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ow==",
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
    "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl9gYWJjZGVmZ2hpamtsbW5vcA==",
    "gIGCg4SFhoeIiYqLjI2Oj5CRkpOUlZaXmJmam5ydnp+goaKjpKWmp6ipqqusra6vsLGys7S1tre4ubq7vL2+vw=="};
constexpr std::int64_t now_s = 1700000000;

struct fixture {
  std::array<dns::dnskey::t, 5> keys;
  dns::name::t key_name, key_name_upper, other_name;
  base::ptime::t now;
  std::string prev_mac, other_mac;
  p::t update;  // the message used when the input does not decode
};

using fuzz_support::check;

using fuzz_support::name;

const fixture& fix() {
  static const fixture f = [] {
    fixture x;
    for (std::size_t i = 0; i < algorithms.size(); ++i) {
      auto k = dns::dnskey::of_string(std::string(algorithms[i]) + ":" + std::string(secrets[i]));
      check(k.has_value());
      x.keys[i] = *k;
    }
    x.key_name = name("mykey._update.example.org");
    x.key_name_upper = name("MyKey._UPDATE.Example.ORG");
    x.other_name = name("otherkey._update.example.org");
    auto now = dns::of_int64(now_s);
    check(now.has_value());
    x.now = *now;
    for (int i = 0; i < 32; ++i) x.prev_mac.push_back(static_cast<char>(i));
    x.other_mac = x.prev_mac;
    x.other_mac.back() ^= 1;
    x.update = kivrane::create_update(name("example.org"), name("host.example.org"),
                                         *base::ip::v4::of_string("192.0.2.1"), {0x34, 0x12});
    return x;
  }();
  return f;
}

// The last 16 bytes of the input, as far as there are any.
struct controls {
  std::array<std::uint8_t, 16> c{};
  explicit controls(std::string_view bytes) {
    for (std::size_t i = 0; i < c.size() && i < bytes.size(); ++i)
      c[i] = static_cast<std::uint8_t>(bytes[bytes.size() - 1 - i]);
  }
  std::uint16_t u16(std::size_t i) const { return static_cast<std::uint16_t>(c[i] << 8 | c[i + 1]); }
};

enum class chain { none, same, signer_only, verifier_only, different };

bool no_key_text(const std::string& text, std::string_view input) {
  for (auto s : secrets)
    if (text.find(s) != std::string::npos && input.find(s) == std::string_view::npos) return false;
  return true;
}

void one(std::string_view input) {
  const fixture& f = fix();
  const controls c(input);
  const std::size_t key_i = c.c[0] % algorithms.size();
  const dns::dnskey::t& key = f.keys[key_i];
  const auto delta = static_cast<std::int16_t>(c.u16(1));
  const std::uint16_t fudge = c.u16(3);
  const auto mode = static_cast<chain>(c.c[5] % 5);
  const int name_mode = c.c[6] % 3;
  const std::uint16_t original_id = c.u16(7);
  constexpr std::array<dns::rcode::t, 4> errors{dns::rcode::t::NoError, dns::rcode::t::BadVersOrSig,
                                                dns::rcode::t::BadKey, dns::rcode::t::BadTime};
  const dns::rcode::t error = errors[c.c[9] % errors.size()];
  const bool with_other = (c.c[10] & 1) != 0;
  // One input in four has a byte flipped, by a nonzero mask.
  const std::uint16_t flip_at = c.u16(11);
  const std::uint8_t flip = c.c[14] % 4 == 0 ? static_cast<std::uint8_t>(c.c[13] | 1) : 0;

  auto decoded = p::decode(input);
  p::t m = decoded ? *decoded : f.update;
  m.tsig.reset();
  const std::string unsigned_bytes = p::encode(p::proto::Tcp, m).bytes;
  // Only a message whose encoding decodes can verify.
  auto expected_message = p::decode(unsigned_bytes);
  if (!expected_message) return;

  auto alg = dns::dnskey::dnskey_to_tsig_algo(key);
  check(alg.has_value());
  auto now_plus = dns::of_int64(now_s + delta);
  auto other = dns::of_int64(now_s + 1);
  check(now_plus.has_value() && other.has_value());
  auto v = dns::tsig::tsig(*alg, *now_plus,
                           {.fudge = base::ptime::span::of_int_s(fudge),
                            .original_id = original_id,
                            .error = error,
                            .other = with_other ? std::optional(*other) : std::nullopt});
  check(v.has_value());

  const bool signer_chained = mode == chain::same || mode == chain::signer_only || mode == chain::different;
  const std::optional<std::string> sign_mac = signer_chained ? std::optional(f.prev_mac) : std::nullopt;
  std::optional<std::string> verify_mac;
  if (mode == chain::same || mode == chain::verifier_only) verify_mac = f.prev_mac;
  if (mode == chain::different) verify_mac = f.other_mac;

  auto s = dns_tsig::sign(sign_mac, std::nullopt, f.key_name, *v, key, m, unsigned_bytes);
  if (!s) return;  // ARCOUNT already 65535
  std::string bytes = s->bytes;
  check(bytes.size() > unsigned_bytes.size() && bytes.starts_with(unsigned_bytes.substr(0, 2)));

  // Where the MAC lies: after the owner, type, class, TTL, RDLENGTH, the
  // algorithm name, time signed, fudge and MAC size.
  const std::size_t tsig_at = unsigned_bytes.size();
  const std::size_t mac_at =
      tsig_at + f.key_name.wire_size() + 10 + dns::tsig::algorithm_to_name(*alg).wire_size() + 10;
  check(mac_at + s->mac.size() <= bytes.size());
  check(bytes.substr(mac_at, s->mac.size()) == s->mac);
  enum { none, in_id, covered, elsewhere } flipped = none;
  if (flip != 0) {
    const std::size_t at = flip_at % bytes.size();
    bytes[at] = static_cast<char>(bytes[at] ^ flip);
    if (at < 2) flipped = in_id;
    else if (at < tsig_at || (at >= mac_at && at < mac_at + s->mac.size())) flipped = covered;
    else flipped = elsewhere;
  }

  const dns::name::t& expected_name = name_mode == 0 ? f.key_name : name_mode == 1 ? f.key_name_upper : f.other_name;
  auto r = dns_tsig::decode_and_verify(f.now, key, expected_name, bytes, verify_mac);
  if (!r) check(no_key_text(base::pretty::to_string(dns_tsig::pp_e, r.error()), input));

  if (flipped == covered) {
    check(!r.has_value());
    return;
  }
  if (flipped == elsewhere) return;

  auto crypto = [&]() -> const dns::tsig_op::e* {
    if (r) return nullptr;
    const auto* x = std::get_if<dns_tsig::Crypto>(&r.error());
    return x ? &x->err : nullptr;
  };
  if (name_mode == 2) {
    check(!r && std::holds_alternative<dns_tsig::Invalid_key>(r.error()));
    return;
  }
  if (mode == chain::signer_only || mode == chain::verifier_only || mode == chain::different) {
    check(crypto() != nullptr && std::holds_alternative<dns::tsig_op::Invalid_mac>(*crypto()));
    return;
  }
  if (!(-static_cast<int>(fudge) < delta && delta < static_cast<int>(fudge))) {
    check(crypto() != nullptr && std::holds_alternative<dns::tsig_op::Bad_timestamp>(*crypto()));
    return;
  }
  check(r.has_value());
  check(r->mac == s->mac);
  check(dns::tsig::equal(r->tsig, dns::tsig::with_mac(*v, s->mac)));
  check(r->message.tsig.has_value() && r->message.tsig->off == static_cast<int>(tsig_at));
  p::t got = r->message;
  got.tsig.reset();
  if (flipped == in_id) {
    check(got.header.id != expected_message->header.id);
    got.header.id = expected_message->header.id;
  }
  check(p::equal(got, *expected_message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
