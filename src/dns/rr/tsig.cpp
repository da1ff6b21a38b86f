#include "dns/rr/tsig.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>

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
  static const std::array<name::t, 5> tbl = [] {
    auto host = [](std::string_view s) {
      return base::domain_name::host(base::domain_name::of_string(s).value()).value();
    };
    return std::array<name::t, 5>{host("hmac-sha1"), host("hmac-sha224"), host("hmac-sha256"),
                                  host("hmac-sha384"), host("hmac-sha512")};
  }();
  return tbl;
}

// Whole seconds since the epoch, when they fit the 48-bit wire field.  A
// time of a normal span within those days is converted here (signers call
// this per message); anything else goes through to_int64.
std::optional<std::int64_t> secs_48bit(const ptime::t& x) {
  const ptime::span& sp = x.to_span();
  if (sp.ps >= 0 && sp.ps < ptime::ps_per_day && sp.days >= 0 && sp.days <= max_48bit / 86'400 + 1) {
    const std::int64_t secs = sp.days * 86'400 + sp.ps / ptime::ps_per_s;
    if (secs > max_48bit) return std::nullopt;
    return secs;
  }
  auto s = to_int64(x);
  if (!s || *s < 0 || *s > max_48bit) return std::nullopt;
  return s;
}

std::int64_t decode_48bit_time(std::string_view b, int off) {
  return (std::int64_t{bytes::get_u16(b, off)} << 32) | (std::int64_t{bytes::get_u16(b, off + 2)} << 16) |
         std::int64_t{bytes::get_u16(b, off + 4)};
}

// Writes big-endian fields into a buffer that the caller sized.
struct put {
  char* p;
  void u16(std::uint16_t v) {
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v & 0xff);
    p += 2;
  }
  void raw(std::string_view s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  void zeros(std::size_t n) {
    std::memset(p, 0, n);
    p += n;
  }
  // A name's wire form lower-cased: its length bytes (at most 63) are below
  // 'A', so only label bytes change.  Eight bytes at a time: a byte gets
  // 0x20 added when it is ASCII and within 'A' .. 'Z'.
  void lower_name(const name::t& n) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t high = 0x8080808080808080u;
    std::string_view w = n.wire();
    std::size_t i = 0;
    for (; i + 8 <= w.size(); i += 8) {
      std::uint64_t x;
      std::memcpy(&x, w.data() + i, 8);
      const std::uint64_t low7 = x & ~high;
      const std::uint64_t ge_a = low7 + (0x80 - 'A') * ones;  // high bit: low 7 bits >= 'A'
      const std::uint64_t gt_z = low7 + (0x7f - 'Z') * ones;  // high bit: low 7 bits > 'Z'
      const std::uint64_t upper = (ge_a ^ gt_z) & ~x & high;
      x += upper >> 2;
      std::memcpy(p + i, &x, 8);
    }
    for (; i < w.size(); ++i) p[i] = static_cast<char>(base::domain_name::lower(static_cast<unsigned char>(w[i])));
    p += w.size();
  }
};

// A time that does not fit is written as six zero bytes.
void put_48bit_time(put& o, const ptime::t& x) {
  auto s = secs_48bit(x);
  if (!s) {
    base::log::warn(log_src(), "couldn't convert (to_span {}) to int64",
                    base::pretty::with(ptime::pp_span, x.to_span()));
    o.zeros(6);
    return;
  }
  o.u16(static_cast<std::uint16_t>(*s >> 32));
  o.u16(static_cast<std::uint16_t>((*s >> 16) & max_16bit));
  o.u16(static_cast<std::uint16_t>(*s & max_16bit));
}

// A span that does not fit is written as two zero bytes.
void put_16bit_time(put& o, const ptime::span& s) {
  if (s.days == 0 && s.ps >= 0 && s.ps / ptime::ps_per_s <= max_16bit) {
    o.u16(static_cast<std::uint16_t>(s.ps / ptime::ps_per_s));
    return;
  }
  auto secs = span_to_int64(s);
  if (!secs) {
    base::log::warn(log_src(), "couldn't convert span {} to int64", base::pretty::with(ptime::pp_span, s));
    o.zeros(2);
    return;
  }
  auto u = static_cast<std::uint64_t>(*secs);
  if (u > static_cast<std::uint64_t>(max_16bit)) {
    base::log::warn(log_src(), "secs {} > 16 bit", u);
    o.zeros(2);
    return;
  }
  o.u16(static_cast<std::uint16_t>(u));
}

// The pieces both encoders share: class ANY and TTL 0; time signed and
// fudge; error, other length and other time.
void put_class_ttl(put& o) {
  o.u16(class_any);
  o.zeros(4);
}

void put_times(put& o, const t& v) {
  put_48bit_time(o, v.signed_);
  put_16bit_time(o, v.fudge);
}

void put_tail(put& o, const t& v) {
  o.u16(static_cast<std::uint16_t>(rcode::to_int(v.error) & max_16bit));
  if (v.other) {
    o.u16(6);
    put_48bit_time(o, *v.other);
  } else {
    o.u16(0);
  }
}

std::size_t tail_size(const t& v) { return v.other ? 10 : 4; }

// Record data size for a MAC of mac_size bytes.
std::size_t rdata_size(const t& v, std::size_t mac_size) {
  return algorithm_to_name(v.algorithm).wire_size() + 16 + mac_size + (v.other ? 6 : 0);
}

std::string u16(int v) {
  std::string r(2, '\0');
  bytes::set_u16(r, 0, static_cast<std::uint16_t>(v & max_16bit));
  return r;
}

// Record data that RDLENGTH (and the MAC size within it) cannot describe
// would be written as a corrupt record; no message can carry it.
void check_rdata_size(const t& v, std::size_t mac_size) {
  if (rdata_size(v, mac_size) > static_cast<std::size_t>(max_16bit)) throw bytes::out_of_range{};
}

}  // namespace

const name::t& algorithm_to_name(algorithm a) { return names()[static_cast<std::size_t>(a)]; }

result<algorithm> algorithm_of_name(const name::t& n, int off) {
  const auto& tbl = names();
  for (std::size_t i = 0; i < tbl.size(); ++i)
    if (base::domain_name::equal(tbl[i], n)) return static_cast<algorithm>(i);
  return not_implemented(off, fmt::format("algorithm name {}", n));
}

void pp_algorithm(base::pretty::out& o, algorithm a) { base::domain_name::pp(o, algorithm_to_name(a)); }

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

std::size_t raw_size(const name::t& key_name, const t& v) {
  return key_name.wire_size() + 6 + algorithm_to_name(v.algorithm).wire_size() + 8 + tail_size(v);
}

void write_raw(const name::t& key_name, const t& v, char* out) {
  put o{out};
  o.lower_name(key_name);
  put_class_ttl(o);
  o.raw(algorithm_to_name(v.algorithm).wire());
  put_times(o, v);
  put_tail(o, v);
}

std::string encode_raw(const name::t& key_name, const t& v) {
  std::string r(raw_size(key_name, v), '\0');
  write_raw(key_name, v, r.data());
  return r;
}

std::size_t full_size(const name::t& key_name, const t& v, std::size_t mac_size) {
  check_rdata_size(v, mac_size);
  return key_name.wire_size() + 10 + rdata_size(v, mac_size);
}

void write_full(const name::t& key_name, const t& v, std::string_view mac, char* out) {
  put o{out};
  o.lower_name(key_name);
  o.u16(tsig_type);
  put_class_ttl(o);
  o.u16(static_cast<std::uint16_t>(rdata_size(v, mac.size())));
  o.raw(algorithm_to_name(v.algorithm).wire());
  put_times(o, v);
  o.u16(static_cast<std::uint16_t>(mac.size()));
  o.raw(mac);
  o.u16(v.original_id);
  put_tail(o, v);
}

std::string encode_full(const name::t& key_name, const t& v) {
  std::string r(full_size(key_name, v, v.mac.size()), '\0');
  write_full(key_name, v, v.mac, r.data());
  return r;
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  check_rdata_size(v, v.mac.size());
  off = name::encode(algorithm_to_name(v.algorithm), m, buf, off, false);
  char fixed[8];
  put times{fixed};
  put_times(times, v);
  off = bytes::blit(buf, off, std::string_view(fixed, 8));
  off = bytes::blit(buf, off, u16(static_cast<int>(v.mac.size())));
  off = bytes::blit(buf, off, v.mac);
  off = bytes::blit(buf, off, u16(v.original_id));
  char tail[10];
  put end{tail};
  put_tail(end, v);
  return bytes::blit(buf, off, std::string_view(tail, tail_size(v)));
}

bool valid_time(const base::ptime::t& now, const t& v) {
  auto lo = ptime::add_span(now, ptime::sub(ptime::span{}, v.fudge));
  auto hi = ptime::add_span(now, v.fudge);
  if (!lo || !hi) return false;
  return *lo < v.signed_ && v.signed_ < *hi;
}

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
  if (end - name_off != rdlength) return leftover(end, "more bytes in tsig");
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
