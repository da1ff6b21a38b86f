// The round trip of a whole message, shared by the corpus test and the decode
// fuzz target: a message that decodes re-encodes for TCP within 65535 bytes
// without being cut short, and decodes again to an equal message (the TSIG
// record aside: only the signer writes it); and no RRSIG record is written
// above its original TTL, and one whose covered set is at its owner in its
// section with the smaller of that set's TTL and its original TTL.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/pretty.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/packet/decode.hpp"
#include "dns/packet/encode.hpp"
#include "dns/packet/packet.hpp"
#include "dns/rr_map.hpp"
#include "support/walk.hpp"

namespace test_support::round_trip {

struct failure {
  std::string cause;   // what went wrong, the same text for one kind of fault
  std::string detail;  // the values that show it
};

struct outcome {
  bool decoded = false;            // false: the bytes are not a message, nothing to check
  std::optional<failure> failed;  // none when the round trip holds
};

namespace detail {

// Runs of decimal digits as N, so that one kind of refusal is one cause.
inline std::string numbers_as_n(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) {
      r += s[i];
      continue;
    }
    while (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) != 0) ++i;
    r += 'N';
  }
  return r;
}

inline constexpr const char* data_names[] = {"Query",      "Axfr_request", "Notify",     "Ixfr_request",
                                             "Update",     "Answer",       "Notify_ack", "Update_ack",
                                             "Axfr_reply", "Axfr_partial_reply", "Ixfr_reply", "Rcode_error"};
static_assert(std::size(data_names) == std::variant_size_v<dns::packet::data>);

inline failure differs(std::string part, std::string before, std::string after) {
  return {"decodes again different: " + std::move(part), fmt::format("was {}\nnow {}", before, after)};
}

// The first part of the two messages that differs, if any.
inline std::optional<failure> compare(const dns::packet::t& a, const dns::packet::t& b) {
  namespace p = dns::packet;
  if (p::header::compare(a.header, b.header) != 0)
    return differs("header", base::pretty::to_string(p::pp_header, a), base::pretty::to_string(p::pp_header, b));
  if (p::question::compare(a.question, b.question) != 0)
    return differs("question", fmt::format("{}", a.question), fmt::format("{}", b.question));
  if (a.data.index() != b.data.index())
    return differs(fmt::format("{} became {}", data_names[a.data.index()], data_names[b.data.index()]),
                   base::pretty::to_string(p::pp_data, a.data), base::pretty::to_string(p::pp_data, b.data));
  if (!p::equal_data(a.data, b.data))
    return differs(fmt::format("{} data", data_names[a.data.index()]), base::pretty::to_string(p::pp_data, a.data),
                   base::pretty::to_string(p::pp_data, b.data));
  if (!dns::name_rr_map::equal(a.additional, b.additional))
    return differs("additional records", fmt::format("{}", a.additional), fmt::format("{}", b.additional));
  if (a.edns.has_value() != b.edns.has_value())
    return differs(a.edns ? "OPT record lost" : "OPT record added", a.edns ? fmt::format("{}", *a.edns) : "none",
                   b.edns ? fmt::format("{}", *b.edns) : "none");
  if (a.edns && !(*a.edns == *b.edns)) return differs("OPT record", fmt::format("{}", *a.edns), fmt::format("{}", *b.edns));
  return std::nullopt;
}

inline const dns::rrsig::t* rrsig_of(const walk::record& r) {
  const auto* b = std::get_if<dns::rr_map::b>(&r.data);
  if (b == nullptr) return nullptr;
  const auto* s = std::get_if<dns::rr_map::binding<dns::rr_map::kind::Rrsig>>(b);
  if (s == nullptr || s->value.rrs.empty()) return nullptr;
  return &*s->value.rrs.begin();
}

// No RRSIG record of the re-encoding is above its original TTL (compared
// unsigned, as on the wire), and one whose covered set is at its owner in its
// section has the smaller of that set's TTL (the set as written: an SOA's TTL
// is its minimum, at most 2147483647) and its original TTL.
inline std::optional<failure> rrsig_ttls(std::string_view again) {
  const walk::message after = walk::walk(again);
  for (const walk::record& r : after.records) {
    const dns::rrsig::t* sig = rrsig_of(r);
    if (sig == nullptr) continue;
    const auto original = static_cast<std::uint32_t>(sig->original_ttl);
    const auto which = [&] {
      return fmt::format("RRSIG of type {} at {} in section {}: TTL {}, original TTL {}", sig->type_covered, r.owner,
                         r.section, r.wire_ttl, original);
    };
    if (r.wire_ttl > original) return failure{"RRSIG written above its original TTL", which()};
    for (const walk::record& o : after.records)
      if (o.section == r.section && o.type == sig->type_covered && o.owner == r.owner) {
        if (r.wire_ttl != std::min(o.wire_ttl, original))
          return failure{"RRSIG TTL is not the smaller of its covered set's and its original TTL",
                         fmt::format("{}, its covered set's {}", which(), o.wire_ttl)};
        break;
      }
  }
  return std::nullopt;
}

}  // namespace detail

inline outcome check(std::string_view bytes) {
  namespace p = dns::packet;
  auto m = p::decode(bytes);
  if (!m) return {};
  outcome out{.decoded = true, .failed = std::nullopt};
  p::t unsigned_m = *m;
  unsigned_m.tsig.reset();
  const p::encoded enc = p::encode(p::proto::Tcp, unsigned_m);
  const std::string& again = enc.bytes;
  if (again.size() > static_cast<std::size_t>(p::tcp_max_size)) {
    out.failed = failure{"re-encoding longer than 65535 bytes", fmt::format("{} bytes", again.size())};
    return out;
  }
  if (again.size() < 12) {
    out.failed = failure{"re-encoding shorter than a header", fmt::format("{} bytes", again.size())};
    return out;
  }
  const bool tc_before = (static_cast<unsigned char>(bytes[2]) & 0x02) != 0;
  const bool tc_after = (static_cast<unsigned char>(again[2]) & 0x02) != 0;
  if (tc_after && !tc_before) {
    out.failed = failure{"re-encoding cut short (TC set)", fmt::format("{} bytes written", again.size())};
    return out;
  }
  auto m2 = p::decode(again);
  if (!m2) {
    const std::string text = base::pretty::to_string(p::pp_err, m2.error());
    out.failed = failure{"does not decode again: " + detail::numbers_as_n(text), text};
    return out;
  }
  if (auto f = detail::compare(unsigned_m, *m2)) {
    out.failed = std::move(f);
    return out;
  }
  out.failed = detail::rrsig_ttls(again);
  return out;
}

}  // namespace test_support::round_trip
