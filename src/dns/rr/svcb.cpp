#include "dns/rr/svcb.hpp"

#include <algorithm>
#include <cstddef>

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::svcb {

namespace bytes = base::bytes;

namespace {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

// Reads the whole value of one parameter.  Every element is read from `val`,
// the value's own bytes, so a length that does not divide into whole elements
// runs out of them (out_of_range) instead of reading the next parameter.
svc_param read_param(std::uint16_t key, std::string_view val) {
  const int n = static_cast<int>(val.size());
  switch (key) {
    case 0: {
      Mandatory p;
      for (int i = 0; i < n; i += 2) p.keys.push_back(bytes::get_u16(val, i));
      return p;
    }
    case 1: {
      Alpn p;
      for (int i = 0; i < n;) {
        int l = bytes::get_u8(val, i);
        p.ids.emplace_back(bytes::sub(val, i + 1, l));
        i += 1 + l;
      }
      return p;
    }
    case 2:
      return No_default_alpn{};
    case 3:
      return Port{bytes::get_u16(val, 0)};
    case 4: {
      Ipv4_hint p;
      for (int i = 0; i < n; i += 4) p.addrs.push_back(base::ip::v4::of_int32(bytes::get_u32(val, i)));
      return p;
    }
    case 6: {
      Ipv6_hint p;
      for (int i = 0; i < n; i += 16)
        p.addrs.push_back(base::ip::v6::of_int64s(bytes::get_u64(val, i), bytes::get_u64(val, i + 8)));
      return p;
    }
    default:
      return Key{key, std::string(val)};
  }
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view b, int off, int len) {
  // Nothing past the record data is read, whatever the caller handed in.
  bytes::check(b.size(), off, len);
  b = b.substr(0, static_cast<std::size_t>(off + len));
  const int end = off + len;
  t v;
  v.svc_priority = bytes::get_u16(b, off);
  auto n = name::decode(m, b, off + 2);
  if (!n) return std::unexpected(n.error());
  auto h = name::host(n->second, n->first);
  if (!h) return std::unexpected(h.error());
  v.target_name = std::move(n->first);
  // The name decoder stays within b, so p never passes end.
  for (int p = n->second; p < end;) {
    std::uint16_t key = bytes::get_u16(b, p);
    int vlen = bytes::get_u16(b, p + 2);
    std::string_view val = bytes::sub(b, p + 4, vlen);
    if (key == 2 && vlen != 0) return malformed(p + 2, fmt::format("bad no-default-alpn length {}", vlen));
    if (key == 3 && vlen != 2) return malformed(p + 2, fmt::format("bad port length {}", vlen));
    v.svc_params.push_back(read_param(key, val));
    p += 4 + vlen;
  }
  return std::pair{std::move(v), end};
}

// Writes a 16-bit value length; a longer value cannot be represented.
void set_len(std::string& buf, int off, std::size_t len) {
  if (len > 0xffff) throw bytes::out_of_range{};
  bytes::set_u16(buf, off, static_cast<std::uint16_t>(len));
}

int encode_param(const svc_param& p, std::string& buf, int off) {
  bytes::set_u16(buf, off, static_cast<std::uint16_t>(priority(p)));
  const int len_off = off + 2;
  off += 4;
  return std::visit(
      overloaded{
          [&](const Mandatory& x) {
            set_len(buf, len_off, 2 * x.keys.size());
            for (auto k : x.keys) {
              bytes::set_u16(buf, off, k);
              off += 2;
            }
            return off;
          },
          [&](const Alpn& x) {
            std::size_t total = 0;
            for (const auto& id : x.ids) total += 1 + std::min<std::size_t>(id.size(), 255);
            set_len(buf, len_off, total);
            for (const auto& id : x.ids) {
              std::string_view s = std::string_view(id).substr(0, 255);
              bytes::set_u8(buf, off, static_cast<std::uint8_t>(s.size()));
              off = bytes::blit(buf, off + 1, s);
            }
            return off;
          },
          [&](const No_default_alpn&) {
            set_len(buf, len_off, 0);
            return off;
          },
          [&](const Port& x) {
            set_len(buf, len_off, 2);
            bytes::set_u16(buf, off, x.port);
            return off + 2;
          },
          [&](const Ipv4_hint& x) {
            set_len(buf, len_off, 4 * x.addrs.size());
            for (const auto& a : x.addrs) {
              bytes::set_u32(buf, off, a.to_int32());
              off += 4;
            }
            return off;
          },
          [&](const Ipv6_hint& x) {
            set_len(buf, len_off, 16 * x.addrs.size());
            for (const auto& a : x.addrs) {
              bytes::set_u64(buf, off, a.hi());
              bytes::set_u64(buf, off + 8, a.lo());
              off += 16;
            }
            return off;
          },
          [&](const Key& x) {
            set_len(buf, len_off, x.value.size());
            return bytes::blit(buf, off, x.value);
          },
      },
      p);
}

// Multiset order: the elements sorted, then compared lexicographically.
template <typename T>
int compare_bag(std::vector<T> a, std::vector<T> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return compare_int(a, b);
}

int compare_param(const svc_param& a, const svc_param& b) {
  int c = compare_int(a.index(), b.index());
  if (c != 0) return c;
  return std::visit(
      overloaded{
          [&](const Mandatory& x) { return compare_bag(x.keys, std::get<Mandatory>(b).keys); },
          [&](const Alpn& x) { return compare_bag(x.ids, std::get<Alpn>(b).ids); },
          [&](const No_default_alpn&) { return 0; },
          [&](const Port& x) { return compare_int(x.port, std::get<Port>(b).port); },
          [&](const Ipv4_hint& x) { return compare_bag(x.addrs, std::get<Ipv4_hint>(b).addrs); },
          [&](const Ipv6_hint& x) { return compare_bag(x.addrs, std::get<Ipv6_hint>(b).addrs); },
          [&](const Key& x) {
            const Key& y = std::get<Key>(b);
            return chain_compare(compare_int(x.key, y.key), compare_int(x.value.compare(y.value), 0));
          },
      },
      a);
}

int compare_params(const std::vector<svc_param>& a, const std::vector<svc_param>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int c = compare_param(a[i], b[i]);
    if (c != 0) return c;
  }
  return compare_int(a.size(), b.size());
}

void pp_param(base::pretty::out& o, const svc_param& p) {
  namespace pr = base::pretty;
  std::visit(overloaded{
                 [&](const Mandatory& x) {
                   pr::text(o, " mandatory=");
                   pr::list(o, x.keys, ",", [](pr::out& oo, std::uint16_t k) { pr::text(oo, key_name(k)); });
                 },
                 [&](const Alpn& x) {
                   pr::text(o, " alpn=");
                   pr::list(o, x.ids, ",", [](pr::out& oo, const std::string& id) { pr::text(oo, id); });
                 },
                 [&](const No_default_alpn&) { pr::text(o, " no-default-alpn"); },
                 [&](const Port& x) { pr::print(o, " port={}", x.port); },
                 [&](const Ipv4_hint& x) {
                   pr::text(o, " ipv4hint=");
                   pr::list(o, x.addrs, ",", [](pr::out& oo, const base::ip::v4& a) { base::ip::pp(oo, a); });
                 },
                 [&](const Ipv6_hint& x) {
                   pr::text(o, " ipv6hint=");
                   pr::list(o, x.addrs, ",", [](pr::out& oo, const base::ip::v6& a) { base::ip::pp(oo, a); });
                 },
                 [&](const Key& x) {
                   pr::print(o, " key{}=", x.key);
                   pr::text(o, x.value);
                 },
             },
             p);
}

}  // namespace

int priority(const svc_param& p) {
  if (auto k = std::get_if<Key>(&p)) return k->key;
  static constexpr int keys[] = {0, 1, 2, 3, 4, 6};
  return keys[p.index()];
}

std::pair<std::vector<std::vector<std::uint16_t>>, std::vector<svc_param>> separate_mandatory(
    const std::vector<svc_param>& ps) {
  std::vector<std::vector<std::uint16_t>> mandatory;
  std::vector<svc_param> rest;
  for (auto it = ps.rbegin(); it != ps.rend(); ++it) {
    if (auto m = std::get_if<Mandatory>(&*it))
      mandatory.push_back(m->keys);
    else
      rest.push_back(*it);
  }
  std::stable_sort(rest.begin(), rest.end(),
                   [](const svc_param& a, const svc_param& b) { return priority(a) < priority(b); });
  return {std::move(mandatory), std::move(rest)};
}

std::string key_name(std::uint16_t key) {
  switch (key) {
    case 1: return "alpn";
    case 2: return "no-default-alpn";
    case 3: return "port";
    case 4: return "ipv4hint";
    case 5: return "ech";
    case 6: return "ipv6hint";
    default: return fmt::format("key{}", key);
  }
}

result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len) {
  try {
    return decode_exn(m, bytes, off, len);
  } catch (const base::bytes::out_of_range&) {
    return partial();
  }
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  bytes::set_u16(buf, off, v.svc_priority);
  off = name::encode(v.target_name, m, buf, off + 2, false);
  auto [mandatory, rest] = separate_mandatory(v.svc_params);
  if (!mandatory.empty()) off = encode_param(Mandatory{mandatory.front()}, buf, off);
  for (const auto& p : rest) off = encode_param(p, buf, off);
  return off;
}

int compare(const t& a, const t& b) {
  return chain_compare(compare_int(a.svc_priority, b.svc_priority),
                       chain_compare(base::domain_name::compare(a.target_name, b.target_name),
                                     compare_params(a.svc_params, b.svc_params)));
}

void pp_as(base::pretty::out& o, std::string_view word, const t& v) {
  base::pretty::print(o, "{} svc_priority {} target_name {} svc_params (", word, v.svc_priority, v.target_name);
  base::pretty::list(o, v.svc_params, " ", pp_param);
  base::pretty::text(o, ")");
}

void pp(base::pretty::out& o, const t& v) { pp_as(o, "SVCB", v); }

t canonical(const t& v) { return {v.svc_priority, base::domain_name::canonical(v.target_name), v.svc_params}; }

}  // namespace dns::svcb
