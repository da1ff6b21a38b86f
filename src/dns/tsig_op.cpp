/*
 * Formats TSIG verification errors as text, finds the bytes of a received message that come before
 * its TSIG record, and supplies a verifier that refuses every message and a signer that never
 * signs. The last two ignore the message, time and keys they are given.
 */
#include "dns/tsig_op.hpp"

#include <type_traits>

#include "dns/packet/header.hpp"

namespace dns::tsig_op {

void pp_e(base::pretty::out& o, const e& x) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // The final else takes whatever alternative the earlier tests leave over, so a new one
        // must have v.key too or get its own branch.
        if constexpr (std::is_same_v<V, Bad_key>) base::pretty::print(o, "bad key {}: {}", v.key_name, v.tsig);
        else if constexpr (std::is_same_v<V, Invalid_mac>) base::pretty::print(o, "invalid mac {} {}", v.key_name, v.tsig);
        else if constexpr (std::is_same_v<V, Bad_truncation>)
          base::pretty::print(o, "bad truncation {} {}", v.key_name, v.tsig);
        else base::pretty::print(o, "bad timestamp: {} {} {}", v.key_name, v.tsig, v.key);
      },
      x);
}

std::optional<std::string_view> signed_part(std::string_view received, const packet::t& m) {
  if (!m.tsig) return std::nullopt;
  int off = m.tsig->off;
  // An offset equal to the size passes and yields the whole buffer; the lower bound is tested
  // first, so a negative offset never reaches the cast.
  if (off < packet::header::length || static_cast<std::size_t>(off) > received.size()) return std::nullopt;
  return received.substr(0, static_cast<std::size_t>(off));
}

std::expected<verified, refusal> no_verify(const std::optional<std::string>&, const base::ptime::t&,
                                           const packet::t&, const name::t&, const std::optional<dnskey::t>&,
                                           const tsig::t& tsig, std::string_view) {
  // Parsed on the first call only, then reused.
  static const name::t no_verification = base::domain_name::of_string("no.verification").value();
  return std::unexpected(refusal{Bad_key{no_verification, tsig}, std::nullopt});
}

std::optional<signed_message> no_sign(const std::optional<std::string>&, std::optional<int>, const name::t&,
                                      const tsig::t&, const dnskey::t&, const packet::t&, std::string_view) {
  return std::nullopt;
}

}  // namespace dns::tsig_op
