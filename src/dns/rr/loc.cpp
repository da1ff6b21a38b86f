#include "dns/rr/loc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "dns/core.hpp"

namespace dns::loc {

namespace {

constexpr std::int64_t equator = std::int64_t{1} << 31;  // also the prime meridian
constexpr std::int64_t altitude_base = 10'000'000;       // 100,000 m in centimetres
constexpr int rdata_size = 16;

// The low 32 bits of x as a signed 32-bit value (two's complement wrap).
std::int32_t wrap32(std::uint64_t x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(x)); }

std::uint32_t wire(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// 10^n for 0 <= n <= 18.
std::int64_t pow10(int n) {
  std::int64_t r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

std::int32_t lat_long_parse(const std::pair<dms, hemisphere>& c) {
  const auto& [a, h] = c;
  // At most about 7.7e15 in magnitude: exact in 64 bits.
  std::int64_t offset = ((std::int64_t{a.degrees} * 60 + a.minutes) * 60) * 1000 + a.seconds;
  std::int64_t v = (h == hemisphere::North || h == hemisphere::East) ? equator + offset : equator - offset;
  return wrap32(static_cast<std::uint64_t>(v));
}

// Unsigned arithmetic: any 64-bit altitude wraps instead of overflowing.
std::int32_t alt_parse(std::int64_t cm) {
  return wrap32(static_cast<std::uint64_t>(cm) + static_cast<std::uint64_t>(altitude_base));
}

int precision_encode(std::int64_t v) {
  int exponent = 9;
  for (int e = 0; e <= 8; ++e)
    if (v < pow10(e + 1)) {
      exponent = e;
      break;
    }
  // A negative value (outside the contract) gives mantissa 0, never a negative byte.
  std::int64_t mantissa = std::clamp<std::int64_t>(v / pow10(exponent), 0, 9);
  return static_cast<int>(mantissa) * 16 + exponent;
}

struct arcsecs {
  std::int64_t degrees, minutes, seconds, thousandths;
  bool north_or_east;
};

arcsecs arcsecs_print(std::int32_t v) {
  std::int64_t offset = std::int64_t{wire(v)} - equator;
  std::int64_t m = offset < 0 ? -offset : offset;
  return {m / 3'600'000, (m / 60'000) % 60, (m % 60'000) / 1000, m % 1000, offset >= 0};
}

struct metres {
  bool negative;
  std::int64_t whole, cm;
};

metres alt_print(std::int32_t v) {
  std::int64_t a = std::int64_t{wire(v)} - altitude_base;
  std::int64_t m = a < 0 ? -a : a;
  return {a < 0, m / 100, m % 100};
}

// Nibbles 10 to 15 read as 0 to 5, so the value stays below 10^10 cm.
metres precision_print(int b) {
  std::int64_t mantissa = ((b >> 4) & 15) % 10;
  int exponent = (b & 15) % 10;
  std::int64_t value = mantissa * pow10(exponent);
  return {false, value / 100, value % 100};
}

// The fraction's trailing zeros removed, with their count.
std::pair<std::int64_t, int> trim_trailing_zeros(std::int64_t f) {
  int n = 0;
  while (f != 0 && f % 10 == 0) {
    f /= 10;
    ++n;
  }
  return {f, n};
}

int count_digits(std::int64_t x) {
  int n = 1;
  while (x >= 10) {
    x /= 10;
    ++n;
  }
  return n;
}

// whole.fraction with `digits` fraction digits, trailing zeros and a bare
// decimal point left out: (12, 50) with 3 digits is "12.05".
void decimal_string(std::string& s, std::int64_t whole, std::int64_t fraction, int digits) {
  fmt::format_to(std::back_inserter(s), "{}", whole);
  if (fraction == 0) return;
  auto [trimmed, removed] = trim_trailing_zeros(fraction);
  int zeros = digits - count_digits(trimmed) - removed;
  s += '.';
  if (zeros > 0) s.append(static_cast<std::size_t>(zeros), '0');
  fmt::format_to(std::back_inserter(s), "{}", trimmed);
}

void lat_long_to_string(std::string& s, std::int32_t v, char pos, char neg) {
  auto a = arcsecs_print(v);
  fmt::format_to(std::back_inserter(s), "{} {} ", a.degrees, a.minutes);
  decimal_string(s, a.seconds, a.thousandths, 3);
  s += ' ';
  s += a.north_or_east ? pos : neg;
}

void metres_to_string(std::string& s, const metres& m) {
  if (m.negative) s += '-';
  decimal_string(s, m.whole, m.cm, 2);
  s += 'm';
}

}  // namespace

t parse(std::pair<dms, hemisphere> latitude, std::pair<dms, hemisphere> longitude, std::int64_t altitude,
        const precision& p) {
  return {lat_long_parse(latitude), lat_long_parse(longitude), alt_parse(altitude),
          precision_encode(p.size),  precision_encode(p.horiz_pre), precision_encode(p.vert_pre)};
}

std::string to_string(const t& v) {
  std::string s;
  lat_long_to_string(s, v.latitude, 'N', 'S');
  s += ' ';
  lat_long_to_string(s, v.longitude, 'E', 'W');
  s += ' ';
  metres_to_string(s, alt_print(v.altitude));
  for (int b : {v.size, v.horiz_pre, v.vert_pre}) {
    s += ' ';
    metres_to_string(s, precision_print(b));
  }
  return s;
}

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "LOC {}", to_string(v)); }

int compare(const t& a, const t& b) {
  int c = compare_int(a.latitude, b.latitude);
  c = chain_compare(c, compare_int(a.longitude, b.longitude));
  c = chain_compare(c, compare_int(a.altitude, b.altitude));
  c = chain_compare(c, compare_int(a.size, b.size));
  c = chain_compare(c, compare_int(a.horiz_pre, b.horiz_pre));
  return chain_compare(c, compare_int(a.vert_pre, b.vert_pre));
}

bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

result<t> desc::read(wire::reader& r) {
  const int at = r.pos();
  // Every field is read before the version is checked, so a short record is
  // Partial whatever its version.
  const int version = r.u8();
  const int size = r.u8(), horiz_pre = r.u8(), vert_pre = r.u8();
  const auto latitude = static_cast<std::int32_t>(r.u32());
  const auto longitude = static_cast<std::int32_t>(r.u32());
  const auto altitude = static_cast<std::int32_t>(r.u32());
  // Only version 0 is defined; its layout says nothing about other versions,
  // and re-encoding them as 0 would change the data.
  if (version != 0) return malformed(at, fmt::format("bad loc version {}", version));
  // Bytes after the 16 are skipped.
  (void)r.rest();
  return t{latitude, longitude, altitude, size, horiz_pre, vert_pre};
}

void desc::write(wire::writer& w, const t& v) {
  std::array<char, rdata_size> d{};
  auto put32 = [&](std::size_t i, std::int32_t x) {
    const std::uint32_t u = wire(x);
    for (std::size_t k = 0; k < 4; ++k) d[i + k] = static_cast<char>((u >> (24 - 8 * k)) & 0xff);
  };
  d[1] = static_cast<char>(v.size);
  d[2] = static_cast<char>(v.horiz_pre);
  d[3] = static_cast<char>(v.vert_pre);
  put32(4, v.latitude);
  put32(8, v.longitude);
  put32(12, v.altitude);
  w.bytes(std::string_view(d.data(), d.size()));
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx&) { base::pretty::text(o, to_string(v)); }

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

}  // namespace dns::loc
