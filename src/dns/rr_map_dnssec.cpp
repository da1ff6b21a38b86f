// DNSSEC canonical forms of record sets and the RRSIG signing input.
#include <fmt/format.h>

#include <algorithm>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "dns/core.hpp"
#include "dns/rr_map.hpp"
#include "dns/rr_map_codec.hpp"

namespace dns::rr_map {

namespace {

// Owner, type, class and TTL take at most 255 + 10 bytes; RDATA at most 65535.
constexpr std::size_t small_record = 4096;
constexpr std::size_t largest_record = 255 + 10 + 65535;

template <kind K>
std::pair<int, std::string> record_bytes(std::int32_t ttl, const name::t& owner, const rr& type, int cls,
                                         const detail::elem_t<K>& r) {
  // Nearly every record fits the small buffer; the rest are written again
  // into one that holds anything a record can be.
  for (std::size_t room : {small_record, largest_record}) {
    std::string buf(room, '\0');
    try {
      name::name_offset_map m;
      int p = encode_ntc(owner, type, cls, m, buf, 0, false);
      int e;
      if constexpr (K == kind::Soa)
        e = soa::encode(r, m, buf, p + 6, false);
      else if constexpr (K == kind::Mx)
        e = mx::encode(r, m, buf, p + 6, false);
      else if constexpr (K == kind::Ns || K == kind::Cname || K == kind::Ptr)
        e = name::encode(r, m, buf, p + 6, false);
      else
        e = detail::codec<K>::encode(r, m, buf, p + 6);
      if (e - (p + 6) > 0xffff) throw base::bytes::out_of_range{};
      base::bytes::set_u32(buf, p, static_cast<std::uint32_t>(ttl));
      base::bytes::set_u16(buf, p + 4, static_cast<std::uint16_t>(e - (p + 6)));
      buf.resize(static_cast<std::size_t>(e));
      return {p + 6, std::move(buf)};
    } catch (const base::bytes::out_of_range&) {
      if (room == largest_record) throw;
    }
  }
  throw base::bytes::out_of_range{};
}

}  // namespace

std::vector<std::pair<int, std::string>> encode_dnssec(std::int32_t ttl, const name::t& owner, const b& x,
                                                       class_::t cls) {
  std::vector<std::pair<int, std::string>> out;
  const rr type = K{key_of(x)};
  const int cls_n = class_::to_int(cls);
  std::visit(
      [&](const auto& bd) {
        constexpr kind Kd = std::decay_t<decltype(bd)>::kd;
        detail::each_rr<Kd>(bd.value, [&](const auto& r) { out.push_back(record_bytes<Kd>(ttl, owner, type, cls_n, r)); });
      },
      x);
  std::reverse(out.begin(), out.end());
  return out;
}

b canonical(const b& x) {
  b r = x;
  std::visit(
      [](auto& bd) {
        constexpr kind K = std::decay_t<decltype(bd)>::kd;
        auto& v = bd.value;
        auto lower_set = [](auto& set, auto&& f) {
          std::decay_t<decltype(set)> out;
          for (const auto& e : set) out.insert(f(e));
          set = std::move(out);
        };
        if constexpr (K == kind::Soa)
          v = soa::canonical(v);
        else if constexpr (K == kind::Cname || K == kind::Ptr)
          v.rr = base::domain_name::canonical(v.rr);
        else if constexpr (K == kind::Nsec)
          v.rr = nsec::canonical(v.rr);
        else if constexpr (K == kind::Ns)
          lower_set(v.rrs, [](const auto& e) { return base::domain_name::canonical(e); });
        else if constexpr (K == kind::Mx)
          lower_set(v.rrs, [](const auto& e) { return mx::canonical(e); });
        else if constexpr (K == kind::Srv)
          lower_set(v.rrs, [](const auto& e) { return srv::canonical(e); });
        else if constexpr (K == kind::Svcb)
          lower_set(v.rrs, [](const auto& e) { return svcb::canonical(e); });
        else if constexpr (K == kind::Https)
          lower_set(v.rrs, [](const auto& e) { return https::canonical(e); });
        else if constexpr (K == kind::Rrsig)
          lower_set(v.rrs, [](const auto& e) { return rrsig::canonical(e); });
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
  auto records = encode_dnssec(sig.original_ttl, signing_owner, canonical(x));
  std::stable_sort(records.begin(), records.end(), [](const auto& p, const auto& q) {
    return canonical_order(p.second, p.first, q.second, q.first) < 0;
  });
  for (const auto& [off, bytes] : records) input += bytes;
  return std::pair{std::move(signing_owner), std::move(input)};
}

std::string canonical_encoded_name(const name::t& n) {
  std::string buf(512, '\0');
  name::name_offset_map m;
  int end = name::encode(base::domain_name::canonical(n), m, buf, 0, false);
  buf.resize(static_cast<std::size_t>(end));
  return buf;
}

}  // namespace dns::rr_map
