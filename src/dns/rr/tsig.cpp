/*
 * Builds, prints, encodes and decodes the record data that signs a DNS message. The constructor
 * functions check times and fudge against their wire widths, and the encoders start from one
 * helper that lays out the fixed-size fields in zero-filled strings. Two encoders produce a whole
 * record or its data, including the MAC; a third leaves the MAC out, so its bytes can be computed
 * before a MAC exists. Decoding works by offsets counted from the end of the algorithm name, and a
 * separate check compares the signing time with a clock. Algorithms map to names and back through
 * one shared table.
 */
#include "dns/rr/tsig.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "base/bytes.hpp"
#include "base/domain_name.hpp"
#include "base/hex.hpp"
#include "base/log.hpp"
#include "dns/core.hpp"

namespace dns::tsig {

namespace {

namespace bytes = base::bytes;
namespace ptime = base::ptime;

constexpr std::int64_t max_48bit = (std::int64_t{1} << 48) - 1;
constexpr std::int64_t max_16bit = 0xffff;
constexpr int class_any = 255;

// Indexed by algorithm.
const std::array<name::t, 5>& names() {
  // The order must match the numeric values of the algorithm enumeration: one lookup indexes with
  // the enumerator and the reverse lookup casts the index back. The table is built once, on first
  // use.
  static const std::array<name::t, 5> tbl = [] {
    auto host = [](std::string_view s) {
      return base::domain_name::host(base::domain_name::of_string(s).value()).value();
    };
    return std::array<name::t, 5>{host("hmac-sha1"), host("hmac-sha224"), host("hmac-sha256"),
                                  host("hmac-sha384"), host("hmac-sha512")};
  }();
  return tbl;
}

// Whole seconds since the epoch, when they fit the 48-bit wire field.
std::optional<std::int64_t> secs_48bit(const ptime::t& x) {
  // Negative times, before the epoch, are refused along with those above 2^48 - 1.
  auto s = to_int64(x);
  if (!s || *s < 0 || *s > max_48bit) return std::nullopt;
  return s;
}

// Three big-endian 16-bit words, highest first: the words 1, 0, 2 give 2^32 + 2 = 4294967298.
std::int64_t decode_48bit_time(std::string_view b, int off) {
  return (std::int64_t{bytes::get_u16(b, off)} << 32) | (std::int64_t{bytes::get_u16(b, off + 2)} << 16) |
         std::int64_t{bytes::get_u16(b, off + 4)};
}

// A time that does not fit leaves the six bytes at off zero.
void encode_48bit_time(std::string& buf, int off, const ptime::t& x) {
  auto s = secs_48bit(x);
  if (!s) {
    base::log::warn(log_src(), "couldn't convert (to_span {}) to int64",
                    base::pretty::with(ptime::pp_span, x.to_span()));
    return;
  }
  bytes::set_u16(buf, off, static_cast<std::uint16_t>(*s >> 32));
  bytes::set_u16(buf, off + 2, static_cast<std::uint16_t>((*s >> 16) & max_16bit));
  bytes::set_u16(buf, off + 4, static_cast<std::uint16_t>(*s & max_16bit));
}

// A span that does not fit leaves the two bytes at off zero.
void encode_16bit_time(std::string& buf, int off, const ptime::span& s) {
  auto secs = span_to_int64(s);
  if (!secs) {
    base::log::warn(log_src(), "couldn't convert span {} to int64", base::pretty::with(ptime::pp_span, s));
    return;
  }
  auto u = static_cast<std::uint64_t>(*secs);
  // The cast to unsigned turns a negative count into a huge one (-1 becomes 2^64 - 1), so this
  // single comparison refuses both ends of the range.
  if (u > static_cast<std::uint64_t>(max_16bit)) {
    base::log::warn(log_src(), "secs {} > 16 bit", u);
    return;
  }
  bytes::set_u16(buf, off, static_cast<std::uint16_t>(u));
}

// The uncompressed wire form of n, in full: the name's own bytes.
std::string name_to_buf(const name::t& n) { return std::string(n.wire()); }

// The pieces both encoders share: class ANY and TTL 0; time signed and
// fudge; error, other length and other time.
struct tsig_base {
  std::string class_ttl;
  std::string times;
  std::string tail;
};

// The zero fill matters: it supplies the TTL, the other length when there is no other time, and
// the value of any time field whose encoder returns early. The tail is 4 bytes (error, other
// length) or 10 with a 6-byte other time.
tsig_base encode_raw_tsig_base(const t& v) {
  tsig_base r{std::string(6, '\0'), std::string(8, '\0'), std::string(v.other ? 10 : 4, '\0')};
  bytes::set_u16(r.class_ttl, 0, class_any);
  encode_48bit_time(r.times, 0, v.signed_);
  encode_16bit_time(r.times, 6, v.fudge);
  bytes::set_u16(r.tail, 0, static_cast<std::uint16_t>(rcode::to_int(v.error) & max_16bit));
  if (v.other) {
    bytes::set_u16(r.tail, 2, 6);
    encode_48bit_time(r.tail, 4, *v.other);
  }
  return r;
}

std::string u16(int v) {
  std::string r(2, '\0');
  bytes::set_u16(r, 0, static_cast<std::uint16_t>(v & max_16bit));
  return r;
}

// Record data that RDLENGTH (and the MAC size within it) cannot describe
// would be written as a corrupt record; no message can carry it.
void check_rdata_size(const t& v) {
  // The 16 is the fixed part: time 6, fudge 2, MAC size 2, original id 2, error 2 and other length
  // 2.
  std::size_t size = algorithm_to_name(v.algorithm).wire_size() + 16 + v.mac.size() + (v.other ? 6 : 0);
  if (size > static_cast<std::size_t>(max_16bit)) throw bytes::out_of_range{};
}

}  // namespace

// There is no range check, so the argument must be one of the five enumerators.
const name::t& algorithm_to_name(algorithm a) { return names()[static_cast<std::size_t>(a)]; }

// The offset serves only to place the error when no table entry matches.
result<algorithm> algorithm_of_name(const name::t& n, int off) {
  const auto& tbl = names();
  for (std::size_t i = 0; i < tbl.size(); ++i)
    if (base::domain_name::equal(tbl[i], n)) return static_cast<algorithm>(i);
  return not_implemented(off, fmt::format("algorithm name {}", n));
}

void pp_algorithm(base::pretty::out& o, algorithm a) { base::domain_name::pp(o, algorithm_to_name(a)); }

// Yields nothing unless the time fits 48 bits and the fudge lies in 0 to 65535 seconds, so a value
// built here does not meet the encoders' warn-and-leave-zero paths for those two fields.
std::optional<t> tsig(algorithm alg, const base::ptime::t& signed_, tsig_args a) {
  if (!secs_48bit(signed_)) return std::nullopt;
  auto f = span_to_int64(a.fudge);
  if (!f || *f < 0 || *f > max_16bit) return std::nullopt;
  return t{alg, signed_, a.fudge, std::move(a.mac), a.original_id, a.error, std::move(a.other)};
}

t with_mac(const t& v, std::string mac) {
  t r = v;
  r.mac = std::move(mac);
  return r;
}

t with_error(const t& v, rcode::t error) {
  t r = v;
  r.error = error;
  return r;
}

std::optional<t> with_signed(const t& v, const base::ptime::t& signed_) {
  if (!secs_48bit(signed_)) return std::nullopt;
  t r = v;
  r.signed_ = signed_;
  return r;
}

std::optional<t> with_other(const t& v, const std::optional<base::ptime::t>& other) {
  if (other && !secs_48bit(*other)) return std::nullopt;
  t r = v;
  r.other = other;
  return r;
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "TSIG {} signed {} fudge {} mac {} original id {:04X} err {} other {}",
                      base::pretty::with(pp_algorithm, v.algorithm), ptime::to_rfc3339(v.signed_, std::nullopt),
                      base::pretty::with(ptime::pp_span, v.fudge), base::pretty::with(base::hex::pp_dump, v.mac),
                      v.original_id, base::pretty::with(rcode::pp, v.error),
                      v.other ? ptime::to_rfc3339(*v.other, std::nullopt) : std::string("none"));
}

bool equal(const t& a, const t& b) {
  return a.algorithm == b.algorithm && a.signed_ == b.signed_ && a.fudge == b.fudge && a.mac == b.mac &&
         a.original_id == b.original_id && a.error == b.error && a.other == b.other;
}

// Concatenates owner, class and TTL, algorithm name, times and tail. The type, both length fields,
// the MAC and the original id are absent, so changing the MAC does not change the result.
std::string encode_raw(const name::t& key_name, const t& v) {
  auto pieces = encode_raw_tsig_base(v);
  return name_to_buf(base::domain_name::canonical(key_name)) + pieces.class_ttl +
         name_to_buf(algorithm_to_name(v.algorithm)) + pieces.times + pieces.tail;
}

std::string encode_full(const name::t& key_name, const t& v) {
  // This must come before the casts below: with the size known to be at most 65535, the masking in
  // u16 cannot cut off RDLENGTH or the MAC size.
  check_rdata_size(v);
  auto pieces = encode_raw_tsig_base(v);
  const name::t owner = base::domain_name::canonical(key_name);
  const name::t algorithm = algorithm_to_name(v.algorithm);
  const std::size_t rdata_size =
      algorithm.wire_size() + pieces.times.size() + 2 + v.mac.size() + 2 + pieces.tail.size();
  // One buffer of the record's size.
  std::string out;
  out.reserve(owner.wire_size() + 2 + pieces.class_ttl.size() + 2 + rdata_size);
  out += owner.wire();
  out += u16(tsig_type);
  out += pieces.class_ttl;
  out += u16(static_cast<int>(rdata_size));
  out += algorithm.wire();
  out += pieces.times;
  out += u16(static_cast<int>(v.mac.size()));
  out += v.mac;
  out += u16(v.original_id);
  out += pieces.tail;
  return out;
}

// Writes the record data only, with the algorithm name uncompressed, and returns the offset after
// it. The size check runs first, so an oversized record leaves the buffer untouched.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  check_rdata_size(v);
  auto pieces = encode_raw_tsig_base(v);
  off = name::encode(algorithm_to_name(v.algorithm), m, buf, off, false);
  off = bytes::blit(buf, off, pieces.times);
  off = bytes::blit(buf, off, u16(static_cast<int>(v.mac.size())));
  off = bytes::blit(buf, off, v.mac);
  off = bytes::blit(buf, off, u16(v.original_id));
  return bytes::blit(buf, off, pieces.tail);
}

bool valid_time(const base::ptime::t& now, const t& v) {
  auto lo = ptime::add_span(now, ptime::sub(ptime::span{}, v.fudge));
  auto hi = ptime::add_span(now, v.fudge);
  if (!lo || !hi) return false;
  // Both bounds are exclusive. With now at 1000 s and a fudge of 300 s, 701 and 1299 pass but 700
  // and 1300 do not; a zero fudge accepts no time at all.
  return *lo < v.signed_ && v.signed_ < *hi;
}

// Expects off at the TTL, with type and class already consumed, and returns the offset after the
// record.
result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view b, int off) {
  std::uint32_t ttl = bytes::get_u32(b, off);
  if (ttl != 0) return malformed(off, fmt::format("tsig ttl is not zero {}", ttl));
  int rdlength = bytes::get_u16(b, off + 4);
  const int name_off = off + 6;
  auto n = name::decode(m, b, name_off);
  if (!n) return std::unexpected(n.error());
  auto [alg_name, p] = std::move(*n);
  auto h = name::host(name_off, alg_name);
  if (!h) return std::unexpected(h.error());
  // p lies within b, and each length read is at most 65535: no sum below wraps.
  std::int64_t signed_secs = decode_48bit_time(b, p);
  int fudge = bytes::get_u16(b, p + 6);
  int mac_len = bytes::get_u16(b, p + 8);
  std::string_view mac = bytes::sub(b, p + 10, mac_len);
  std::uint16_t original_id = bytes::get_u16(b, p + 10 + mac_len);
  int error = bytes::get_u16(b, p + 12 + mac_len);
  int other_len = bytes::get_u16(b, p + 14 + mac_len);
  int end = p + 16 + mac_len + other_len;
  // RDLENGTH counts from the algorithm name and must match the inner lengths exactly. For
  // hmac-sha256 written in full (13 bytes), a 32-byte MAC and no other time, it is 13 + 16 + 32 =
  // 61.
  if (end - name_off != rdlength) return leftover(end, "more bytes in tsig");
  // The other data has not been read yet, only its length, so its end is checked against the
  // buffer before the second time is decoded.
  if (static_cast<std::size_t>(end) > b.size()) return partial();
  if (other_len != 0 && other_len != 6)
    return malformed(p + mac_len + 14, "other timestamp should be 0 or 6 bytes!");
  auto alg = algorithm_of_name(alg_name, name_off);
  if (!alg) return std::unexpected(alg.error());
  auto signed_ = of_int64(signed_secs, p);
  if (!signed_) return std::unexpected(signed_.error());
  auto rc = rcode::of_int(error, p + mac_len + 12);
  if (!rc) return std::unexpected(rc.error());
  std::optional<ptime::t> other;
  if (other_len == 6) {
    auto o = of_int64(decode_48bit_time(b, p + mac_len + 16), p + mac_len + 16);
    if (!o) return std::unexpected(o.error());
    other = *o;
  }
  return std::pair{t{*alg, *signed_, ptime::span::of_int_s(fudge), std::string(mac), original_id, *rc, other}, end};
}

}  // namespace dns::tsig
