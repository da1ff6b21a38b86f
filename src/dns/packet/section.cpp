/*
 * Reads and writes the records of a message's sections. decode_ntc reads the owner, type and class
 * that every record starts with; decode_rr and decode_one_additional build on it, and the counted
 * readers call those in a loop, passing each record's end offset on as the next start. The name
 * offset map is shared by all of them and grows as names are read, so records must be read in
 * message order. A record that fails has its names taken out of the map again where possible.
 * encode_data goes the other way, from a name-keyed map to the writer.
 */
#include "dns/packet/section.hpp"

#include <fmt/format.h>

#include "base/bytes.hpp"
#include "dns/class.hpp"

namespace dns::packet {

namespace {

constexpr int class_in = 1;
constexpr int class_any = 255;

// value() relies on n being a 16-bit number, which holds because the caller reads it with get_u16.
rr_map::rr wire_type(int n) {
  switch (n) {
    case 41: return rr_map::Edns{};
    case 250: return rr_map::Tsig{};
    case 251: return rr_map::Ixfr{};
    case 252: return rr_map::Axfr{};
    case 255: return rr_map::Any{};
    default: break;
  }
  // Every other 16-bit number has a key (Unknown when none of its own).
  return rr_map::K{rr_map::of_int(n).value()};
}

std::string rr_text(const rr_map::rr& x) { return base::pretty::to_string(rr_map::pp_rr, x); }

// Whether the offset map records nothing at off or later: then a failed
// record's names can be taken back out of it.
bool fresh_from(const name::offset_map& m, int off) { return m.empty() || m.last_offset() < off; }

}  // namespace

result<std::pair<ntc, int>> decode_ntc(name::offset_map& m, std::string_view bytes, int off) {
  auto n = name::decode(m, bytes, off);
  if (!n) return std::unexpected(std::move(n.error()));
  auto& [nm, end] = *n;
  // The subtraction is unsigned, so it needs end to lie within bytes; a larger end would wrap and
  // pass the check.
  if (bytes.size() - static_cast<std::size_t>(end) < 4) return partial();
  const int type = base::bytes::get_u16(bytes, end);
  const int cls = base::bytes::get_u16(bytes, end + 2);
  return std::pair{ntc{std::move(nm), wire_type(type), cls}, end + 4};
}

result<rr_at> decode_rr(name::offset_map& m, std::string_view bytes, int off) {
  // Taken before decoding, since reading the record adds its own names. If the map already holds
  // entries at off or later, truncating would drop those too, so the map is then left alone.
  const bool fresh = fresh_from(m, off);
  // The steps run in a lambda called at once, so that every early return passes the single
  // rollback below.
  auto r = [&]() -> result<rr_at> {
    auto h = decode_ntc(m, bytes, off);
    if (!h) return std::unexpected(std::move(h.error()));
    auto& [x, here] = *h;
    // The class is tested before the type, so an OPT record here, whose class is a payload size,
    // usually fails on class: size 4096 gives "rr class not IN 0x1000".
    if (x.cls != class_in) return not_implemented(here, fmt::format("rr class not IN 0x{:x}", x.cls));
    const auto* k = std::get_if<rr_map::K>(&x.type);
    if (!k) return not_implemented(here, fmt::format("unexpected RR typ {}", rr_text(x.type)));
    auto d = rr_map::decode(m, bytes, here, k->key);
    if (!d) return std::unexpected(std::move(d.error()));
    return rr_at{std::move(x.name), std::move(d->first), d->second};
  }();
  // A failed record leaves the offset map as it was.
  if (!r && fresh) m.truncate_from(off);
  return r;
}

result<counted> decode_n_partial(name::offset_map& m, std::string_view bytes, int off, name_rr_map::t& acc,
                                 int count) {
  for (int i = 0; i < count; ++i) {
    auto r = decode_rr(m, bytes, off);
    if (!r) {
      // off moves only after a success, so it still marks the end of the last whole record, and
      // acc keeps the records before it.
      if (std::holds_alternative<Partial>(r.error())) return counted{false, off};
      return std::unexpected(std::move(r.error()));
    }
    off = r->end;
    name_rr_map::add_to(acc, r->owner, std::move(r->b));
  }
  return counted{true, off};
}

namespace {

// Runs a decoder that throws out_of_range when the bytes end inside its record.
template <typename F>
auto partial_on_end(F&& f) -> decltype(f()) {
  // These decoders fail in two ways: errors they return pass through unchanged, and only running
  // out of bytes is turned from an exception into Partial.
  try {
    return f();
  } catch (const base::bytes::out_of_range&) {
    return partial();
  }
}

// acc is changed only once a record has decoded, so a failure leaves it as it was.
result<int> one_additional(additional& acc, bool last, name::offset_map& m, std::string_view bytes, int start) {
  auto h = decode_ntc(m, bytes, start);
  if (!h) return std::unexpected(std::move(h.error()));
  auto& [x, here] = *h;
  const auto unexpected_rr = [&] {
    return malformed(start, fmt::format("decode additional, unexpected rr {}", rr_text(x.type)));
  };
  if (std::holds_alternative<rr_map::Edns>(x.type)) {
    if (acc.edns) return unexpected_rr();
    // The whole record again from its owner byte: the class is the payload size.
    auto e = partial_on_end([&] { return edns::decode_exn(bytes, start); });
    if (!e) return std::unexpected(std::move(e.error()));
    acc.edns = std::move(e->first);
    return e->second;
  }
  if (std::holds_alternative<rr_map::Tsig>(x.type)) {
    // Position decides before class or data are looked at, so a TSIG followed by another counted
    // record is refused even when well formed.
    if (!last) return unexpected_rr();
    if (x.cls != class_any) return malformed(start, fmt::format("tsig class must be ANY 0x{:x}", x.cls));
    auto d = partial_on_end([&] { return tsig::decode_exn(m, bytes, here); });
    if (!d) return std::unexpected(std::move(d.error()));
    acc.tsig = tsig_at{std::move(x.name), std::move(d->first), start};
    return d->second;
  }
  if (const auto* k = std::get_if<rr_map::K>(&x.type)) {
    if (x.cls != class_in) return malformed(start, fmt::format("additional class must be IN 0x{:x}", x.cls));
    auto d = rr_map::decode(m, bytes, here, k->key);
    if (!d) return std::unexpected(std::move(d.error()));
    name_rr_map::add_to(acc.map, x.name, std::move(d->first));
    return d->second;
  }
  return unexpected_rr();  // ANY, AXFR, IXFR
}

}  // namespace

result<int> decode_one_additional(additional& acc, bool last, name::offset_map& m, std::string_view bytes,
                                  int off) {
  const bool fresh = fresh_from(m, off);
  auto r = one_additional(acc, last, m, bytes, off);
  if (!r && fresh) m.truncate_from(off);
  return r;
}

result<counted> decode_n_additional(name::offset_map& m, std::string_view bytes, int off, additional& acc,
                                    int count) {
  for (int i = 0; i < count; ++i) {
    // With count 3, last is true only for i = 2.
    auto r = decode_one_additional(acc, count - i == 1, m, bytes, off);
    if (!r) {
      if (std::holds_alternative<Partial>(r.error())) return counted{false, off};
      return std::unexpected(std::move(r.error()));
    }
    off = *r;
  }
  return counted{true, off};
}

// Adds up what rr_map::encode returns for each binding, so a set of three records counts 3, not 1.
int encode_data(const name_rr_map::t& m, wire::writer& w) {
  int count = 0;
  for (const auto& [n, rm] : m)
    for (const auto& x : rm.bindings()) count += rr_map::encode(n.name(), rm, x, w, class_::t::IN);
  return count;
}

}  // namespace dns::packet
