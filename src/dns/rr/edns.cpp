/*
 * Creates, decodes, encodes, orders and prints the OPT pseudo-record and its options. Decoding
 * runs from decode_exn through decode_extensions to decode_extension, and encoding takes the
 * mirrored path, filling in the record's length once the options are written. Running off the end
 * of the bytes raises base::bytes::out_of_range, while refused content comes back as an error
 * result. Payload sizes below 512 are raised to 512 both on creation and on decoding.
 */
#include "dns/rr/edns.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "base/log.hpp"
#include "dns/core.hpp"

namespace dns::edns {

namespace {

constexpr int max_u16 = 0xffff;
// 1 + 2 + 2 + 4 + 2 bytes; the owner is the root name, a single zero byte.
constexpr int fixed_size = 11;  // owner, type, class, TTL, RDLENGTH

int compare_bytes(std::string_view a, std::string_view b) {
  int r = a.compare(b);  // unsigned byte order
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The length of an option's payload, before any range check.
std::int64_t payload_length(const extension& e) {
  // Must agree with extension_payload for each kind: the length field and the buffer size come
  // from here, the bytes from there. The 64-bit result keeps an oversized string's length intact
  // for the callers' range checks, and a negative padding count comes back negative so that they
  // refuse it.
  struct {
    std::int64_t operator()(const Nsid& x) const { return static_cast<std::int64_t>(x.data.size()); }
    std::int64_t operator()(const Cookie& x) const { return static_cast<std::int64_t>(x.data.size()); }
    std::int64_t operator()(const Tcp_keepalive& x) const { return x.timeout ? 2 : 0; }
    std::int64_t operator()(const Padding& x) const { return x.count; }
    std::int64_t operator()(const Extended_error& x) const {
      // Two bytes for the error's code, then the optional text.
      return 2 + (x.error.extra_text ? static_cast<std::int64_t>(x.error.extra_text->size()) : 0);
    }
    std::int64_t operator()(const Extension& x) const { return static_cast<std::int64_t>(x.data.size()); }
  } len;
  return std::visit(len, e);
}

}  // namespace

void pp_extension(base::pretty::out& o, const extension& e) {
  if (const auto* n = std::get_if<Nsid>(&e)) {
    base::pretty::text(o, "nsid ");
    base::hex::pp_dump(o, n->data);
  } else if (const auto* c = std::get_if<Cookie>(&e)) {
    base::pretty::text(o, "cookie ");
    base::hex::pp_dump(o, c->data);
  } else if (const auto* k = std::get_if<Tcp_keepalive>(&e)) {
    if (k->timeout)
      base::pretty::print(o, "keepalive {}", *k->timeout);
    else
      base::pretty::text(o, "keepalive none");
  } else if (const auto* p = std::get_if<Padding>(&e)) {
    base::pretty::print(o, "padding {}", p->count);
  } else if (const auto* x = std::get_if<Extended_error>(&e)) {
    dns::extended_error::pp(o, x->error);
  } else {
    // The five other kinds are handled above, so this get succeeds; a new alternative without its
    // own branch would end here and throw std::bad_variant_access.
    const auto& u = std::get<Extension>(e);
    base::pretty::print(o, "unknown option {}: ", u.code);
    base::hex::pp_dump(o, u.data);
  }
}

// The index arguments are swapped to reverse the order: Nsid (index 0) against Cookie (index 1)
// calls compare_int(1, 0), so Nsid sorts after Cookie. Reordering the variant changes this
// ordering.
int compare_extension(const extension& a, const extension& b) {
  // Kinds in the reverse of their declaration order.
  if (a.index() != b.index()) return compare_int(b.index(), a.index());
  // From here on both sides hold the same alternative, so std::get on b cannot throw.
  if (const auto* n = std::get_if<Nsid>(&a)) return compare_bytes(n->data, std::get<Nsid>(b).data);
  if (const auto* c = std::get_if<Cookie>(&a)) return compare_bytes(c->data, std::get<Cookie>(b).data);
  if (const auto* k = std::get_if<Tcp_keepalive>(&a))
    return compare_int(k->timeout, std::get<Tcp_keepalive>(b).timeout);  // none first
  if (const auto* p = std::get_if<Padding>(&a)) return compare_int(p->count, std::get<Padding>(b).count);
  if (const auto* x = std::get_if<Extended_error>(&a))
    return dns::extended_error::compare(x->error, std::get<Extended_error>(b).error);
  // An Extension carrying a listed code, say 3, still differs from an Nsid, because the kinds were
  // compared first.
  const auto& u = std::get<Extension>(a);
  const auto& v = std::get<Extension>(b);
  return chain_compare(compare_int(u.code, v.code), compare_bytes(u.data, v.data));
}

// The inverse of int_to_extension. A new kind needs its code in both, or its options would be
// written under that code but read back as a plain Extension.
int extension_to_int(const extension& e) {
  if (std::holds_alternative<Nsid>(e)) return 3;
  if (std::holds_alternative<Cookie>(e)) return 10;
  if (std::holds_alternative<Tcp_keepalive>(e)) return 11;
  if (std::holds_alternative<Padding>(e)) return 12;
  if (std::holds_alternative<Extended_error>(e)) return 15;
  return std::get<Extension>(e).code;
}

// An empty result is no error: decode_extension then keeps the code and raw bytes in an Extension,
// so the option can be written out again unchanged.
std::optional<kind> int_to_extension(int code) {
  switch (code) {
    case 3: return kind::nsid;
    case 10: return kind::cookie;
    case 11: return kind::tcp_keepalive;
    case 12: return kind::padding;
    case 15: return kind::extended_error;
    default: return std::nullopt;
  }
}

std::string extension_payload(const extension& e) {
  if (const auto* n = std::get_if<Nsid>(&e)) return n->data;
  if (const auto* c = std::get_if<Cookie>(&e)) return c->data;
  if (const auto* k = std::get_if<Tcp_keepalive>(&e)) {
    // No timeout means an empty payload, which is distinct from a timeout of 0, sent as two zero
    // bytes.
    if (!k->timeout) return {};
    std::string r(2, '\0');
    base::bytes::set_u16(r, 0, *k->timeout);
    return r;
  }
  // A negative count gives an empty string here instead of wrapping to a huge size;
  // encode_extension has already refused it by then.
  if (const auto* p = std::get_if<Padding>(&e))
    return std::string(static_cast<std::size_t>(p->count > 0 ? p->count : 0), '\0');
  if (const auto* x = std::get_if<Extended_error>(&e)) return dns::extended_error::encode(x->error);
  return std::get<Extension>(e).data;
}

int encode_extension(const extension& e, std::string& buf, int off) {
  // A payload the 16-bit length field cannot describe would corrupt the
  // record; such an option fits no message.
  std::int64_t len = payload_length(e);
  // Checked before the first write, so an option refused here leaves buf untouched.
  if (len < 0 || len > max_u16) throw base::bytes::out_of_range{};
  base::bytes::set_u16(buf, off, static_cast<std::uint16_t>(extension_to_int(e) & max_u16));
  base::bytes::set_u16(buf, off + 2, static_cast<std::uint16_t>(len));
  // The payload follows the 4-byte head. A keepalive with a timeout at offset 11 has its code at
  // 11, length at 13 and payload at 15, and the next option starts at 17.
  return base::bytes::blit(buf, off + 4, extension_payload(e));
}

result<std::pair<extension, int>> decode_extension(std::string_view data, int pos) {
  int code = base::bytes::get_u16(data, pos);
  int len = base::bytes::get_u16(data, pos + 2);
  std::string_view payload = base::bytes::sub(data, pos + 4, len);
  // Counts the code and length fields too, so the caller can step straight to the next option.
  int consumed = 4 + len;
  auto k = int_to_extension(code);
  if (!k) return std::pair{extension{Extension{static_cast<std::uint16_t>(code), std::string(payload)}}, consumed};
  switch (*k) {
    case kind::nsid: return std::pair{extension{Nsid{std::string(payload)}}, consumed};
    case kind::cookie: return std::pair{extension{Cookie{std::string(payload)}}, consumed};
    // The padding bytes themselves are not kept; whatever they held, they are written back as
    // zeros.
    case kind::padding: return std::pair{extension{Padding{len}}, consumed};
    case kind::extended_error:
      return std::pair{extension{Extended_error{dns::extended_error::decode(payload)}}, consumed};
    case kind::tcp_keepalive:
      // Length 0 is a keepalive without a timeout and length 2 one with it; any other length is
      // reported with the option's own position.
      if (len == 0) return std::pair{extension{Tcp_keepalive{std::nullopt}}, consumed};
      if (len == 2) return std::pair{extension{Tcp_keepalive{base::bytes::get_u16(payload, 0)}}, consumed};
      return not_implemented(pos, fmt::format("edns keepalive 0x{:x}", len));
  }
  // Each kind returns inside the switch. An enumerator added without a case would reach this line,
  // which is undefined behaviour.
  std::unreachable();
}

// The arguments are taken by value so that the error and the options can be moved into the record.
t create(create_args a) {
  if (a.payload_size < min_payload_size) {
    base::log::warn(log_src(), "requested payload size {} is too small, using {}", a.payload_size,
                    min_payload_size);
    a.payload_size = min_payload_size;
  }
  std::vector<extension> exts;
  exts.reserve(a.extensions.size() + 1);
  // Goes in before the caller's options, which keep their order after it; the extra reserved slot
  // is for this one.
  if (a.extended_error) exts.emplace_back(Extended_error{std::move(*a.extended_error)});
  for (auto& e : a.extensions) exts.push_back(std::move(e));
  return {a.extended_rcode, a.version, a.dnssec_ok, a.payload_size, std::move(exts)};
}

// A decoded request already has a size of at least 512, so create leaves it alone and both halves
// of the pair agree.
std::pair<std::optional<int>, std::optional<t>> reply(const std::optional<t>& request) {
  if (!request) return {std::nullopt, std::nullopt};
  return {request->payload_size, create({.payload_size = request->payload_size})};
}

int compare(const t& a, const t& b) {
  int c = chain_compare(
      compare_int(a.extended_rcode, b.extended_rcode),
      chain_compare(compare_int(a.version, b.version),
                    chain_compare(compare_int(a.dnssec_ok, b.dnssec_ok),
                                  chain_compare(compare_int(a.payload_size, b.payload_size),
                                                compare_int(a.extensions.size(), b.extensions.size())))));
  // The counts were compared above, so c == 0 means equal lengths and b.extensions[i] stays in
  // range. It also means a record with fewer options sorts first whatever they contain, when the
  // earlier fields are equal.
  for (std::size_t i = 0; c == 0 && i < a.extensions.size(); ++i)
    c = compare_extension(a.extensions[i], b.extensions[i]);
  return c;
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "EDNS rcode {} version {} dnssec_ok {} payload_size {} extensions ", v.extended_rcode,
                      v.version, v.dnssec_ok, v.payload_size);
  base::pretty::list(o, v.extensions, ", ", pp_extension);
}

result<std::vector<extension>> decode_extensions(std::string_view data, int len) {
  // Cuts the view to len, so that an option with too large a length cannot take in bytes that
  // follow the record.
  std::string_view d = base::bytes::sub(data, 0, len);
  std::vector<extension> r;
  // Each option lies inside d (decode_extension reads through d), so pos
  // never passes len.
  for (int pos = 0; pos < len;) {
    auto e = decode_extension(d, pos);
    if (!e) return std::unexpected(e.error());
    r.push_back(std::move(e->first));
    // At least 4 each time, even for an empty payload, so the loop ends.
    pos += e->second;
  }
  return r;
}

result<std::pair<t, int>> decode_exn(std::string_view bytes, int off) {
  // A zero byte is the root name. The type at off + 1 is not read again, as the caller has already
  // matched it.
  if (base::bytes::get_u8(bytes, off) != 0) return malformed(off, "bad edns (must be 0)");
  // OPT reuses the fixed fields: the class holds the payload size, and the four TTL bytes hold the
  // extended rcode, the version and the flags.
  int payload_size = base::bytes::get_u16(bytes, off + 3);
  int extended_rcode = base::bytes::get_u8(bytes, off + 5);
  int version = base::bytes::get_u8(bytes, off + 6);
  int flags = base::bytes::get_u16(bytes, off + 7);
  int rdlength = base::bytes::get_u16(bytes, off + 9);
  // Comes before the options are parsed, so a record of another version gives this error even if
  // its options are malformed.
  if (version != 0) return std::unexpected<decode_err>(Bad_edns_version{version});
  // Only the top flag bit is kept; the others are dropped, and encode writes them as zero.
  bool dnssec_ok = (flags & 0x8000) != 0;
  if (payload_size < min_payload_size) {
    base::log::warn(log_src(), "EDNS payload size is too small {}, using {}", payload_size, min_payload_size);
    payload_size = min_payload_size;
  }
  std::string_view data = base::bytes::sub(bytes, off + fixed_size, rdlength);
  auto exts = decode_extensions(data, rdlength);
  if (!exts) return std::unexpected(exts.error());
  // The end offset follows from the record's length field: off 20 with 6 bytes of options gives 20
  // + 11 + 6 = 37.
  return std::pair{t{extended_rcode, version, dnssec_ok, payload_size, std::move(*exts)}, off + fixed_size + rdlength};
}

int encode_extensions(const std::vector<extension>& es, std::string& buf, int off) {
  for (const auto& e : es) off = encode_extension(e, buf, off);
  return off;
}

int encode(const t& v, std::string& buf, int off) {
  base::bytes::set_u8(buf, off, 0);
  base::bytes::set_u16(buf, off + 1, static_cast<std::uint16_t>(opt_type));
  base::bytes::set_u16(buf, off + 3, static_cast<std::uint16_t>(v.payload_size & max_u16));
  // Only the low 8 bits fit here; the lower 4 bits of the 12-bit response code travel in the
  // message header.
  base::bytes::set_u8(buf, off + 5, static_cast<std::uint8_t>(v.extended_rcode & 0xff));
  base::bytes::set_u8(buf, off + 6, static_cast<std::uint8_t>(v.version & 0xff));
  base::bytes::set_u16(buf, off + 7, v.dnssec_ok ? 0x8000 : 0);
  // The options are written first because their total length is known only afterwards. With off 0
  // and one keepalive with a timeout, end is 17 and rdlength 6.
  int end = encode_extensions(v.extensions, buf, off + fixed_size);
  int rdlength = end - (off + fixed_size);
  // Options that fit one by one can still be too long together. When this throws, they are already
  // in buf.
  if (rdlength > max_u16) throw base::bytes::out_of_range{};
  base::bytes::set_u16(buf, off + 9, static_cast<std::uint16_t>(rdlength));
  return end;
}

std::string allocate_and_encode(const t& v) {
  // Sized from the record itself, so any record an OPT record can carry fits.
  std::int64_t size = fixed_size;
  for (const auto& e : v.extensions) {
    std::int64_t len = payload_length(e);
    // Each length is checked before it is added, since a negative padding count would otherwise
    // shrink the total.
    if (len < 0 || len > max_u16) throw base::bytes::out_of_range{};
    size += 4 + len;
  }
  // Refuses an oversized total before the buffer is allocated.
  if (size - fixed_size > max_u16) throw base::bytes::out_of_range{};
  std::string buf(static_cast<std::size_t>(size), '\0');
  int end = encode(v, buf, 0);
  buf.resize(static_cast<std::size_t>(end));
  return buf;
}

}  // namespace dns::edns
