// SOA record data (RFC 1035 section 3.3.13): the zone's primary nameserver,
// its hostmaster mailbox and the five timing numbers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/msg.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::soa {

// The numbers are 32-bit integers; they compare as signed and print as
// unsigned.  The intervals are seconds; minimum is also the record's TTL.
struct t {
  name::t nameserver;  // plain domain names: no host-name check
  name::t hostmaster;
  std::int32_t serial = 0;
  std::int32_t refresh = 0;
  std::int32_t retry = 0;
  std::int32_t expiry = 0;
  std::int32_t minimum = 0;
};

inline constexpr std::int32_t default_serial = 0;
inline constexpr std::int32_t default_refresh = 86400;
inline constexpr std::int32_t default_retry = 7200;
inline constexpr std::int32_t default_expiry = 3600000;
inline constexpr std::int32_t default_minimum = 3600;

struct create_opts {
  std::int32_t serial = default_serial;
  std::int32_t refresh = default_refresh;
  std::int32_t retry = default_retry;
  std::int32_t expiry = default_expiry;
  std::int32_t minimum = default_minimum;
  std::optional<name::t> hostmaster = std::nullopt;  // derived from the nameserver when absent
};

// An SOA for `nameserver`.  Without a hostmaster it is "hostmaster" in front
// of the nameserver's parent (ns1.zone.test gives hostmaster.zone.test); that
// derivation fails with a Msg when the nameserver is the root or the derived
// name would exceed 255 bytes in wire form.
[[nodiscard]] std::expected<t, base::Msg> create(const name::t& nameserver, const create_opts& o = {});

// True when new_'s serial is ahead of old's in RFC 1982 serial arithmetic:
// (new - old) mod 2^32, read as signed 32 bits, is positive.
bool newer(const t& old, const t& new_);

struct desc {
  using value = t;
  static constexpr int number = 6;
  static constexpr std::string_view mnemonic = "SOA";
  static constexpr bool compress_names = true;
  static constexpr bool lower_names = true;
  // Both names (pointers followed), then the five numbers.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b);
  // Both names relative to the origin, then the numbers unsigned, tab-separated.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v);
};
static_assert(rr::description<desc>);

// Both names (pointers followed), then the five numbers.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
// Both names with the given compression flag, then the five numbers.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress = true);

// serial, nameserver, hostmaster, refresh, retry, expiry, minimum.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// "SOA ns1.zone.test hostmaster.zone.test 1 86400 7200 3600000 3600"
void pp(base::pretty::out& o, const t& v);

// Both names lower-cased.
t canonical(const t& v);

}  // namespace dns::soa
