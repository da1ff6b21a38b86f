/*
 * Converts service-binding record data between wire bytes, a list of typed parameters and two text
 * forms. Reading runs from read_rdata, which checks key order and fixed lengths, to read_param,
 * which turns one value into one variant alternative; writing runs from write_rdata, which settles
 * the order, to write_param. decode and encode put these two behind the shared record helpers by
 * way of desc. priority ties the variant to the wire key numbers, and both writing and sorting
 * depend on it. Nothing is kept between calls: offset maps and buffers belong to the caller.
 */
#include "dns/rr/svcb.hpp"

#include <algorithm>
#include <cstddef>

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::svcb {

namespace bytes = base::bytes;

namespace {

// Joins several lambdas into one visitor. None of the visits below has a catch-all lambda, so an
// alternative added to svc_param does not compile until each of them handles it.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

// Reads the whole value of one parameter from `r`, a reader over the value's
// own bytes, so a length that does not divide into whole elements runs out of
// them (out_of_range) instead of reading the next parameter.
svc_param read_param(std::uint16_t key, wire::reader& r) {
  // Used just to size the reserve calls; the loops stop at the end of the reader. With 5 bytes for
  // key 0 it reserves 2 elements, and the third u16 fails on the single byte left.
  const auto room = static_cast<std::size_t>(r.remaining());
  switch (key) {
    case 0: {
      Mandatory p;
      p.keys.reserve(room / 2);
      while (!r.at_end()) p.keys.push_back(r.u16());
      return p;
    }
    case 1: {
      // Each identifier is a length byte followed by that many bytes: 2 'h' '2' 2 'h' '3' gives
      // "h2" and "h3". The inner u8 must run before bytes, which the nesting of the calls ensures.
      Alpn p;
      while (!r.at_end()) p.ids.emplace_back(r.bytes(r.u8()));
      return p;
    }
    case 2:
      // Nothing is left to read: read_rdata refuses a non-zero length for key 2 before it calls
      // this.
      return No_default_alpn{};
    case 3:
      // The length is exactly 2 by now, checked in read_rdata, so no byte of the value goes
      // unread.
      return Port{r.u16()};
    case 4: {
      Ipv4_hint p;
      p.addrs.reserve(room / 4);
      while (!r.at_end()) p.addrs.push_back(base::ip::v4::of_int32(r.u32()));
      return p;
    }
    case 6: {
      Ipv6_hint p;
      p.addrs.reserve(room / 16);
      while (!r.at_end()) {
        // Read in a statement of its own because C++ does not fix the order in which arguments are
        // evaluated; two u64 calls in one argument list could swap the halves of the address.
        const std::uint64_t hi = r.u64();
        p.addrs.push_back(base::ip::v6::of_int64s(hi, r.u64()));
      }
      return p;
    }
    default:
      // The bytes are kept as they came, so write_param can put the same value back without
      // knowing its form.
      return Key{key, std::string(r.rest())};
  }
}

// A 16-bit value length; a longer value cannot be represented.
void value_length(wire::writer& w, std::size_t len) {
  // Checked before the cast, which would wrap: a length of 65536 would be written as 0 with all
  // the value's bytes still following it.
  if (len > 0xffff) throw bytes::out_of_range{};
  w.u16(static_cast<std::uint16_t>(len));
}

// Writes key, length, value. The length stands before the value and is not patched later, so each
// branch must work it out in advance and then write exactly that many bytes.
void write_param(wire::writer& w, const svc_param& p) {
  w.u16(static_cast<std::uint16_t>(priority(p)));
  std::visit(overloaded{
                 [&](const Mandatory& x) {
                   value_length(w, 2 * x.keys.size());
                   for (auto k : x.keys) w.u16(k);
                 },
                 [&](const Alpn& x) {
                   std::size_t total = 0;
                   // Must apply the same limit of 255 as the loop that writes, or the length field
                   // would disagree with the bytes. "h2" and "h3" count 3 each, 6 in all; an
                   // identifier of 300 bytes counts 256.
                   for (const auto& id : x.ids) total += 1 + std::min<std::size_t>(id.size(), 255);
                   value_length(w, total);
                   for (const auto& id : x.ids) {
                     // After this cut the size fits one byte, so the cast below loses nothing.
                     std::string_view s = std::string_view(id).substr(0, 255);
                     w.u8(static_cast<std::uint8_t>(s.size()));
                     w.bytes(s);
                   }
                 },
                 [&](const No_default_alpn&) { value_length(w, 0); },
                 [&](const Port& x) {
                   value_length(w, 2);
                   w.u16(x.port);
                 },
                 [&](const Ipv4_hint& x) {
                   value_length(w, 4 * x.addrs.size());
                   for (const auto& a : x.addrs) w.u32(a.to_int32());
                 },
                 [&](const Ipv6_hint& x) {
                   value_length(w, 16 * x.addrs.size());
                   for (const auto& a : x.addrs) {
                     w.u64(a.hi());
                     w.u64(a.lo());
                   }
                 },
                 [&](const Key& x) {
                   value_length(w, x.value.size());
                   w.bytes(x.value);
                 },
             },
             p);
}

// Multiset order: the elements sorted, then compared lexicographically.
template <typename T>
int compare_bag(std::vector<T> a, std::vector<T> b) {
  // The vectors are taken by value, so sorting leaves the compared records in their own order. {3,
  // 1} and {1, 3} come out equal, {1, 1} and {1} do not.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return compare_int(a, b);
}

// Orders by alternative first, and so makes each std::get on b below valid: past the index check
// both sides hold the same alternative. The index is not the key number: a Key with number 5 sorts
// after Ipv6_hint, whose key is 6, and a Key with number 3 never equals a Port.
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
            // string::compare promises just a sign, not a size, so its result is itself compared
            // with 0.
            return chain_compare(compare_int(x.key, y.key), compare_int(x.value.compare(y.value), 0));
          },
      },
      a);
}

// The order of the parameters counts here, unlike the order of elements inside one of them. When
// one list is a prefix of the other, the shorter comes first.
int compare_params(const std::vector<svc_param>& a, const std::vector<svc_param>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int c = compare_param(a[i], b[i]);
    if (c != 0) return c;
  }
  return compare_int(a.size(), b.size());
}

// Element printer for the list in pp_as. Key 0 inside a mandatory list is printed here, as "key0",
// through the default case of key_name.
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

// One parameter in the zone-file text.
void param_text(base::pretty::out& o, const svc_param& p) {
  namespace pr = base::pretty;
  std::visit(overloaded{
                 [&](const Mandatory& x) {
                   // Unlike the record printer, the zone text leaves key 0 out.
                   pr::text(o, "mandatory=");
                   // Tracks whether a key has been printed, not whether one has been visited: {0,
                   // 1, 3} must give "alpn,port" without a leading comma. A list holding just key
                   // 0 leaves "mandatory=" with nothing after it.
                   bool first = true;
                   for (auto k : x.keys) {
                     if (k == 0) continue;
                     if (!first) pr::text(o, ",");
                     first = false;
                     pr::text(o, key_name(k));
                   }
                 },
                 [&](const Alpn& x) {
                   pr::text(o, "alpn=");
                   pr::list(o, x.ids, ",", [](pr::out& oo, const std::string& id) { pr::text(oo, id); });
                 },
                 [&](const No_default_alpn&) { pr::text(o, "no-default-alpn"); },
                 [&](const Port& x) { pr::print(o, "port={}", x.port); },
                 [&](const Ipv4_hint& x) {
                   pr::text(o, "ipv4hint=");
                   pr::list(o, x.addrs, ",", [](pr::out& oo, const base::ip::v4& a) { base::ip::pp(oo, a); });
                 },
                 [&](const Ipv6_hint& x) {
                   pr::text(o, "ipv6hint=");
                   pr::list(o, x.addrs, ",", [](pr::out& oo, const base::ip::v6& a) { base::ip::pp(oo, a); });
                 },
                 [&](const Key& x) {
                   pr::print(o, "key{}=", x.key);
                   pr::text(o, x.value);
                 },
             },
             p);
}

}  // namespace

int priority(const svc_param& p) {
  // Has to come before the table lookup: Key is alternative 6, one past the last entry of keys.
  if (auto k = std::get_if<Key>(&p)) return k->key;
  // Indexed by the position of the alternative in svc_param, so the two orders must change
  // together. Position 5 is Ipv6_hint, hence 6 after 4.
  static constexpr int keys[] = {0, 1, 2, 3, 4, 6};
  return keys[p.index()];
}

std::pair<std::vector<std::vector<std::uint16_t>>, std::vector<svc_param>> separate_mandatory(
    const std::vector<svc_param>& ps) {
  std::vector<std::vector<std::uint16_t>> mandatory;
  std::vector<svc_param> rest;
  // Walking backwards gives both results their order: {Key 7 "a", Port, Key 7 "b"} is met as "b",
  // Port, "a", and the sort below then yields Port, "b", "a".
  for (auto it = ps.rbegin(); it != ps.rend(); ++it) {
    if (auto m = std::get_if<Mandatory>(&*it))
      mandatory.push_back(m->keys);
    else
      rest.push_back(*it);
  }
  // Stability is needed here; a plain sort could put parameters with equal numbers in either
  // order.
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
    // Key 5 has a name in mandatory lists but no alternative of its own, so its value prints as
    // "key5=" elsewhere.
    case 5: return "ech";
    case 6: return "ipv6hint";
    default: return fmt::format("key{}", key);
  }
}

result<t> read_rdata(wire::reader& r) {
  t v;
  v.svc_priority = r.u16();
  auto n = r.name();
  if (!n) return std::unexpected(std::move(n.error()));
  // The host check reports the offset after the target.
  if (auto e = name::check_host(r.pos(), *n)) return std::unexpected(std::move(*e));
  v.target_name = std::move(*n);
  // Keys strictly increase (RFC 9460 section 2.2): a repeated or decreasing
  // key makes the record malformed, so each record has one encoding.
  int prev = -1;
  while (!r.at_end()) {
    // Offsets are taken before each read so that an error points at the start of the field at
    // fault, not past it.
    const int at = r.pos();
    const std::uint16_t key = r.u16();
    // prev starts at -1 so that key 0 is accepted first. After key 4, both another 4 and a 3 are
    // refused.
    if (key <= prev) return malformed(at, "svc param keys not in strictly increasing order");
    prev = key;
    const int len_at = r.pos();
    const int vlen = r.u16();
    const int val_at = r.pos();
    (void)r.bytes(vlen);  // a value past the record is Partial before a bad length is Malformed
    if (key == 2 && vlen != 0) return malformed(len_at, fmt::format("bad no-default-alpn length {}", vlen));
    if (key == 3 && vlen != 2) return malformed(len_at, fmt::format("bad port length {}", vlen));
    // A second reader over the same message, limited to this value, so offsets stay those of the
    // message. The bytes call above has already moved r to the next parameter, whatever read_param
    // consumes.
    wire::reader val(r.offsets(), r.message(), val_at, val_at + vlen);
    v.svc_params.push_back(read_param(key, val));
  }
  return v;
}

void write_rdata(wire::writer& w, const t& v) {
  w.u16(v.svc_priority);
  w.name(v.target_name);
  // The order of separate_mandatory, without copying the parameters.
  const auto& ps = v.svc_params;
  // The search from the back stops at its first hit: of two Mandatory parameters the later is
  // written and the earlier dropped. It goes ahead of the rest because its key is 0.
  for (auto it = ps.rbegin(); it != ps.rend(); ++it)
    if (std::holds_alternative<Mandatory>(*it)) {
      write_param(w, *it);
      break;
    }
  auto is_mandatory = [](const svc_param& p) { return std::holds_alternative<Mandatory>(p); };
  // Parameters as decoded have strictly increasing keys and are written in
  // their order; others are sorted, equal keys in the reverse of their order.
  bool increasing = true;
  int prev = -1;
  for (const auto& p : ps) {
    if (is_mandatory(p)) continue;
    // Equal keys count as out of order too, since the sorted path has to reverse them. Port then
    // Alpn gives 3 then 1 and also takes that path.
    if (priority(p) <= prev) increasing = false;
    prev = priority(p);
  }
  if (increasing) {
    for (const auto& p : ps)
      if (!is_mandatory(p)) write_param(w, p);
    return;
  }
  // Pointers into v.svc_params, which stays unchanged for the whole call. Filling in reverse and
  // sorting stably must both stay, to match separate_mandatory.
  std::vector<const svc_param*> rest;
  rest.reserve(ps.size());
  for (auto it = ps.rbegin(); it != ps.rend(); ++it)
    if (!is_mandatory(*it)) rest.push_back(&*it);
  std::stable_sort(rest.begin(), rest.end(),
                   [](const svc_param* a, const svc_param* b) { return priority(*a) < priority(*b); });
  for (const auto* p : rest) write_param(w, *p);
}

void rdata_text(base::pretty::out& o, const t& v, const rr::text_ctx& c) {
  base::pretty::print(o, "{}\t{}\t", v.svc_priority, rr::name_text(c, v.target_name));
  base::pretty::list(o, v.svc_params, " ", param_text);
}

result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_nothrow_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

// The header's operator== is this function returning 0, so a field left out here would also be
// ignored by equality.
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

// Returns an unchanged copy: the target keeps its letter case, in line with lower_names being
// false in shared_desc.
t canonical(const t& v) { return v; }

}  // namespace dns::svcb
