// LOC record data (RFC 1876): a location as latitude, longitude and altitude
// with the size of the located object and the precision of the values.
//
// The three coordinates hold their wire values unchanged: latitude and
// longitude in thousandths of a second of arc around 2^31 (the equator and
// the prime meridian; larger is north or east), altitude in centimetres above
// a base 100,000 m below the reference spheroid.  Size and precisions are
// precision bytes: a mantissa in the high four bits times ten to the power of
// the low four bits, in centimetres.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/text.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::loc {

struct t {
  std::int32_t latitude;   // wire bits, read as two's complement
  std::int32_t longitude;  // wire bits, read as two's complement
  std::int32_t altitude;   // wire bits, read as two's complement
  int size;                // precision byte
  int horiz_pre;           // precision byte
  int vert_pre;            // precision byte
};

// North and East add the angle to 2^31, South and West subtract it.
enum class hemisphere { North, South, East, West };

// An angle in degrees, minutes and thousandths of a second of arc.
struct dms {
  std::int32_t degrees;
  std::int32_t minutes;
  std::int32_t seconds;  // thousandths of a second
};

// Size, horizontal and vertical precision in centimetres (0 or more).
struct precision {
  std::int64_t size;
  std::int64_t horiz_pre;
  std::int64_t vert_pre;
};

// The record for a location; altitude in centimetres.  Out-of-range degrees,
// minutes and seconds are combined arithmetically; values wrap modulo 2^32.
t parse(std::pair<dms, hemisphere> latitude, std::pair<dms, hemisphere> longitude,
        std::int64_t altitude, const precision& p);

// Zone-file text: "42 21 43.528 N 71 6 18 W -24m 30m 10000m 10m".
std::string to_string(const t& v);

// "LOC {}" with to_string.
void pp(base::pretty::out& o, const t& v);

// Latitude, longitude, altitude (as signed 32-bit), then size, horiz_pre, vert_pre.
int compare(const t& a, const t& b);
bool operator==(const t& a, const t& b);

// Reads 16 bytes of record data at off; bytes after them are skipped and the
// result offset is off + len.  A version byte other than 0 is Malformed (off,
// "bad loc version {}"); fewer than 16 bytes throw base::bytes::out_of_range.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);

// Writes the 16 bytes (version 0) at off and returns off + 16; throws
// base::bytes::out_of_range, writing nothing, when the buffer is too short.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

struct desc {
  using value = t;
  static constexpr int number = 29;
  static constexpr std::string_view mnemonic = "LOC";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;  // no names
  static result<t> read(wire::reader& r);
  // The 16 bytes as one piece: all of them or nothing.
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return loc::compare(a, b); }
  // to_string.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  // The data unchanged: it holds no names.
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::loc
