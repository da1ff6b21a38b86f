// DNSSEC canonical forms of record sets and the RRSIG signing input.
#include <fmt/format.h>

#include <algorithm>

#include "base/hex.hpp"
#include "dns/core.hpp"
#include "dns/rr_map.hpp"
#include "dns/rr_map_codec.hpp"

namespace dns::rr_map {

namespace {

// Owner, type, class and TTL take at most 255 + 10 bytes; RDATA at most 65535.
constexpr int largest_record = 255 + 10 + 65535;

// Each record of x as (offset of its RDATA, record bytes), owner and names
// uncompressed; in canonical mode the names the type lower-cases are
// lower-cased.  Ascending set order.
std::vector<std::pair<int, std::string>> records(std::int32_t ttl, const name::t& owner, const b& x, class_::t cls,
                                                 bool canonical_mode) {
  std::vector<std::pair<int, std::string>> out;
  const int type = to_int(key_of(x));
  const int cls_n = class_::to_int(cls);
  std::visit(
      [&](const auto& bd) {
        constexpr kind Kd = std::decay_t<decltype(bd)>::kd;
        using D = detail::desc_t<Kd>;
        detail::each_rr<Kd>(bd.value, [&](const auto& r) {
          wire::writer w({.limit = largest_record, .compress = false, .canonical = canonical_mode});
          const int rdata = w.start_record(owner, type, cls_n, static_cast<std::uint32_t>(ttl), false);
          w.name_rules(false, D::lower_names);
          D::write(w, r);
          w.commit(rdata);
          out.emplace_back(rdata, w.take());
        });
      },
      x);
  return out;
}

}  // namespace

std::vector<std::pair<int, std::string>> encode_dnssec(std::int32_t ttl, const name::t& owner, const b& x,
                                                       class_::t cls) {
  auto out = records(ttl, owner, x, cls, false);
  std::reverse(out.begin(), out.end());
  return out;
}

b canonical(const b& x) {
  b r = x;
  std::visit(
      [](auto& bd) {
        constexpr kind K = std::decay_t<decltype(bd)>::kd;
        using D = detail::desc_t<K>;
        auto& v = bd.value;
        if constexpr (!D::lower_names) {
          return;
        } else if constexpr (K == kind::Soa) {
          v = D::canonical(v);
        } else if constexpr (is_single<K>) {
          v.rr = D::canonical(v.rr);
        } else {
          // Lower-casing can change the order and make records equal.
          std::decay_t<decltype(v.rrs)> out;
          for (const auto& e : v.rrs) out.insert(D::canonical(e));
          v.rrs = std::move(out);
        }
      },
      r);
  return r;
}

int canonical_order(std::string_view rr1, int rdata_off1, std::string_view rr2, int rdata_off2) {
  std::string_view a = rr1.substr(static_cast<std::size_t>(rdata_off1));
  std::string_view c = rr2.substr(static_cast<std::size_t>(rdata_off2));
  int r = a.compare(c);  // unsigned bytes; a proper prefix first
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::expected<std::pair<name::t, std::string>, Msg> prep_for_sig(const name::t& owner, const rrsig::t& sig,
                                                                const b& x) {
  auto [prefix_buf, prefix_len] = rrsig::prep_rrsig(sig);
  std::string input = prefix_buf.substr(0, static_cast<std::size_t>(prefix_len));
  if (base::log::enabled(base::log::level::debug)) {
    base::pretty::out o;
    base::hex::pp_dump(o, input);
    base::log::debug(log_src(), "using rrsig {}", fmt::to_string(o));
  }
  auto used = rrsig::used_name(sig, owner);
  if (!used) return std::unexpected(used.error());
  name::t signing_owner = base::domain_name::canonical(*used);
  auto covered = of_int(sig.type_covered);
  if (!covered) return std::unexpected(Msg{std::visit(
                     [](const auto& e) -> std::string {
                       if constexpr (requires { e.text; }) return e.text;
                       else return {};
                     },
                     covered.error())});
  if (covered->kd == kind::Rrsig) return std::unexpected(Msg{"RRSIG records are never signed"});
  if (*covered != key_of(x)) return std::unexpected(Msg{"RRSIG type_covered does not match typ"});
  // The canonical form written directly: names lower-cased by the writer
  // where the type says so, then RFC 4034's order of the RDATA.
  auto rs = records(sig.original_ttl, signing_owner, x, class_::t::IN, true);
  std::stable_sort(rs.begin(), rs.end(), [](const auto& p, const auto& q) {
    return canonical_order(p.second, p.first, q.second, q.first) < 0;
  });
  // Records equal in canonical form are one record of the set.
  rs.erase(std::unique(rs.begin(), rs.end(),
                       [](const auto& p, const auto& q) { return canonical_order(p.second, p.first, q.second, q.first) == 0; }),
           rs.end());
  for (const auto& [off, bytes] : rs) input += bytes;
  return std::pair{std::move(signing_owner), std::move(input)};
}

std::string canonical_encoded_name(const name::t& n) {
  std::string_view w = n.wire();
  return base::domain_name::lowercase(w);
}

}  // namespace dns::rr_map
