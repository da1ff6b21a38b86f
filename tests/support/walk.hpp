// Walking a whole message the way a message decoder reads it: the header's
// counts, each question, then every record of the answer, authority and
// additional sections, with one offset map for all names of the message.  OPT
// records go through the EDNS decoder, TSIG records through the TSIG decoder,
// every other record through the record map into its section's name map.
// The walk stops at the first error; a read past the end inside the EDNS or
// TSIG decoder is Partial, as the record map reports it for other records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "dns/class.hpp"
#include "dns/err.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/rr/edns.hpp"
#include "dns/rr/tsig.hpp"
#include "dns/rr_map.hpp"

namespace test_support::walk {

struct question {
  dns::name::t name;
  int type;
  dns::class_::t cls;
};

struct record {
  int section;  // 0 answer, 1 authority, 2 additional
  dns::name::t owner;
  int type;
  std::optional<dns::class_::t> cls;  // none for OPT, whose class field is the payload size
  std::variant<dns::rr_map::b, dns::edns::t, dns::tsig::t> data;
  std::uint32_t ttl = 0;  // the TTL field as read (an SOA's too); 0 for OPT and TSIG
};

struct message {
  std::array<int, 4> counts{};  // questions, answers, authority, additional
  std::vector<question> questions;
  std::array<dns::name_rr_map::t, 3> sections;
  std::vector<record> records;  // every decoded record in wire order
  std::optional<dns::decode_err> error;  // why the walk stopped, if it did
  int end = 0;                           // offset after the last item decoded
};

namespace detail {

// Type and class number at off: (type, class, offset after them).
inline dns::result<std::tuple<int, int, int>> type_class(std::string_view msg, int off) {
  if (off > static_cast<int>(msg.size()) - 4) return dns::partial();
  return std::tuple{int{base::bytes::get_u16(msg, off)}, int{base::bytes::get_u16(msg, off + 2)}, off + 4};
}

// The EDNS or TSIG decoder, a read past the end reported as Partial.
template <typename F>
auto catching(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const base::bytes::out_of_range&) {
    return dns::partial();
  }
}

// One record at off into w; returns the offset after it.
inline dns::result<int> one_record(message& w, dns::name::offset_map& m, std::string_view msg, int off, int section) {
  const int owner_off = off;
  auto n = dns::name::decode(m, msg, off);
  if (!n) return std::unexpected(n.error());
  auto tc = type_class(msg, n->second);
  if (!tc) return std::unexpected(tc.error());
  auto [type, cls_num, p] = *tc;
  if (type == dns::edns::opt_type) {
    auto r = catching([&] { return dns::edns::decode_exn(msg, owner_off); });
    if (!r) return std::unexpected(r.error());
    w.records.push_back({section, n->first, type, std::nullopt, std::move(r->first)});
    return r->second;
  }
  auto cls = dns::class_::of_int(cls_num, p - 2);
  if (!cls) return std::unexpected(cls.error());
  if (type == dns::tsig::tsig_type) {
    auto r = catching([&] { return dns::tsig::decode_exn(m, msg, p); });
    if (!r) return std::unexpected(r.error());
    w.records.push_back({section, n->first, type, *cls, std::move(r->first)});
    return r->second;
  }
  auto key = dns::rr_map::of_int(type, n->second);
  if (!key) return std::unexpected(key.error());
  auto r = dns::rr_map::decode(m, msg, p, *key);
  if (!r) return std::unexpected(r.error());
  w.records.push_back({section, n->first, type, *cls, r->first, base::bytes::get_u32(msg, p)});
  w.sections[static_cast<std::size_t>(section)] =
      dns::name_rr_map::add(n->first, std::move(r->first), std::move(w.sections[static_cast<std::size_t>(section)]));
  return r->second;
}

inline std::optional<dns::decode_err> walk_into(message& w, std::string_view msg) {
  if (msg.size() < 12) return dns::Partial{};
  for (std::size_t i = 0; i < 4; ++i) w.counts[i] = base::bytes::get_u16(msg, 4 + 2 * static_cast<int>(i));
  w.end = 12;
  dns::name::offset_map m;
  for (int i = 0; i < w.counts[0]; ++i) {
    auto n = dns::name::decode(m, msg, w.end);
    if (!n) return n.error();
    auto tc = type_class(msg, n->second);
    if (!tc) return tc.error();
    auto [type, cls_num, p] = *tc;
    auto cls = dns::class_::of_int(cls_num, p - 2);
    if (!cls) return cls.error();
    w.questions.push_back({n->first, type, *cls});
    w.end = p;
  }
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < w.counts[static_cast<std::size_t>(s) + 1]; ++i) {
      auto r = one_record(w, m, msg, w.end, s);
      if (!r) return r.error();
      w.end = *r;
    }
  return std::nullopt;
}

}  // namespace detail

// Never throws for a decode failure: only an exception of another kind (a
// fault) escapes.
inline message walk(std::string_view msg) {
  message w;
  w.error = detail::walk_into(w, msg);
  return w;
}

}  // namespace test_support::walk
