/*
 * Converts DNSKEY data between wire bytes, zone text and a value of flags, algorithm and key, and
 * derives the key tag and the digest input from it. Algorithms and flags go through constant
 * tables, which the parsing, printing and encoding functions share. Both derived values run over
 * the output of desc::write, so a change to that encoding changes them too. A second,
 * colon-separated text form carries only the algorithm and key, optionally after a domain name,
 * and dnskey_to_tsig_algo maps the hash algorithms to their TSIG counterparts.
 */
#include "dns/rr/dnskey.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "base/bytes.hpp"
#include "base/int_text.hpp"
#include "dns/core.hpp"
#include "dns/rr/tsig.hpp"

namespace dns::dnskey {

namespace {

struct alg_row {
  int number;
  std::string_view text;
};

// Indexed by the variant's alternative index; Unknown (the last) has no row.
constexpr std::array<alg_row, 13> alg_tbl{{
    {5, "RSASHA1"},
    {7, "RSASHA1NSEC3SHA1"},
    {8, "RSASHA256"},
    {10, "RSASHA512"},
    {13, "ECDSAP256SHA256"},
    {14, "ECDSAP384SHA384"},
    {15, "ED25519"},
    {157, "MD5"},
    {161, "SHA1"},
    {162, "SHA224"},
    {163, "SHA256"},
    {164, "SHA384"},
    {165, "SHA512"},
}};
// Catches an alternative added without a row, but checks only the count: rows in the wrong order
// would still compile and give wrong numbers and names.
static_assert(alg_tbl.size() + 1 == std::variant_size_v<algorithm>);

// Runs parallel to alg_tbl: the row index found by number or text selects the value here, so both
// arrays must keep the same order.
const std::array<algorithm, 13> known_algs{RSASHA1{}, RSASHA1NSEC3SHA1{}, RSASHA256{}, RSASHA512{},
                                           ECDSAP256SHA256{}, ECDSAP384SHA384{}, ED25519{}, MD5{},
                                           SHA1{}, SHA224{}, SHA256{}, SHA384{}, SHA512{}};

struct flag_row {
  int bit;  // counted from the most significant bit of the flags word
  std::string_view text;
};
// Indexed by the enumeration's value.
constexpr std::array<flag_row, 3> flag_tbl{{{7, "zone"}, {8, "revoke"}, {15, "secure entry point"}}};
// Lists the flags that decode_flags tests; one missing here would be dropped on reading.
constexpr std::array<flag, 3> all_flags{flag::Zone, flag::Revoke, flag::Secure_entry_point};

int compare_bytes(std::string_view a, std::string_view b) {
  // std::string_view compares chars as unsigned (char_traits<char>::compare).
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int algorithm_to_int(const algorithm& a) {
  if (const auto* u = std::get_if<Unknown>(&a)) return u->n;
  return alg_tbl[a.index()].number;
}

algorithm int_to_algorithm(int n) {
  // desc::read passes a single byte and so cannot trigger this; it guards other callers.
  if (n < 0 || n > 255) throw std::invalid_argument(fmt::format("invalid DNSKEY algorithm {}", n));
  for (std::size_t i = 0; i < alg_tbl.size(); ++i)
    if (alg_tbl[i].number == n) return known_algs[i];
  return Unknown{n};
}

std::string algorithm_to_string(const algorithm& a) {
  if (const auto* u = std::get_if<Unknown>(&a)) return std::to_string(u->n);
  return std::string(alg_tbl[a.index()].text);
}

void pp_algorithm(base::pretty::out& o, const algorithm& a) { base::pretty::text(o, algorithm_to_string(a)); }

// Orders by number, not by alternative, so unknown algorithms fall between the named ones:
// Unknown{9} sorts after RSASHA256 (8) and before RSASHA512 (10).
int compare_algorithm(const algorithm& a, const algorithm& b) {
  return compare_int(algorithm_to_int(a), algorithm_to_int(b));
}

std::expected<algorithm, Msg> string_to_algorithm(std::string_view s) {
  for (std::size_t i = 0; i < alg_tbl.size(); ++i)
    if (alg_tbl[i].text == s) return known_algs[i];
  // The bounds are checked before the cast, so a number too large for int ends in the error below
  // instead of being narrowed.
  if (auto n = base::parse_int(s); n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max())
    return Unknown{static_cast<int>(*n)};
  return std::unexpected(Msg{fmt::format("DNSKEY algorithm not implemented {}", s)});
}

// The table counts bits from the most significant end of a 16-bit word, hence the subtraction:
// Zone is 1 << (15 - 7) = 256, Revoke 128 and Secure_entry_point 1.
int number(flag f) { return 1 << (15 - flag_tbl[static_cast<std::size_t>(f)].bit); }

int compare_flag(flag a, flag b) { return compare_int(number(a), number(b)); }

void pp_flag(base::pretty::out& o, flag f) {
  base::pretty::text(o, flag_tbl[static_cast<std::size_t>(f)].text);
}

// Bits without a table row are ignored. A word of 257 gives Zone (256) and Secure_entry_point (1).
F decode_flags(int word) {
  F s;
  for (flag f : all_flags)
    if (word & number(f)) s.insert(f);
  return s;
}

int encode_flags(const F& flags) {
  int w = 0;
  // Each flag has its own bit, so adding equals or-ing as long as no flag occurs twice.
  for (flag f : flags) w += number(f);
  return w;
}

result<t> desc::read(wire::reader& r) {
  const int word = r.u16();
  const int protocol = r.u8();
  const int alg = r.u8();
  // The protocol is checked after the algorithm byte has been read, so its offset is two back: 102
  // for data starting at 100. The value is not stored, because desc::write puts out a constant 3.
  if (protocol != 3) return not_implemented(r.pos() - 2, fmt::format("dnskey protocol 0x{:x}", protocol));
  return t{decode_flags(word), int_to_algorithm(alg), std::string(r.rest())};
}

void desc::write(wire::writer& w, const t& v) {
  w.u16(static_cast<std::uint16_t>(encode_flags(v.flags)));
  w.u8(3);
  w.u8(static_cast<std::uint8_t>(algorithm_to_int(v.algorithm) & 0xff));
  w.bytes(v.key);
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx&) {
  base::pretty::print(o, "{}\t3\t{}\t{}", encode_flags(v.flags), algorithm_to_int(v.algorithm), rr::b64(v.key));
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

// Compares the flags pairwise in the set's iteration order, then the algorithm number, then the
// key bytes.
int compare(const t& a, const t& b) {
  int fc = 0;
  auto ia = a.flags.begin(), ib = b.flags.begin();
  for (; fc == 0; ++ia, ++ib) {
    if (ia == a.flags.end() || ib == b.flags.end()) {
      // At least one set has run out. The one with flags left is the greater, so {Zone} sorts
      // before {Zone, Secure_entry_point}; if both are at their end, the flags are equal.
      fc = compare_int(ia != a.flags.end(), ib != b.flags.end());
      break;
    }
    fc = compare_flag(*ia, *ib);
  }
  return chain_compare(fc, chain_compare(compare_algorithm(a.algorithm, b.algorithm),
                                         compare_bytes(a.key, b.key)));
}

// Computes the key tag as a checksum over the encoded record data, which is why the value is
// serialized first. Flags 257, protocol 3, algorithm 8 and an empty key give the bytes 01 01 03
// 08, so the tag is 0x0101 + 0x0308 = 0x0409, or 1033.
int key_tag(const t& v) {
  // The 4 bytes beside the key are the flags word, the protocol and the algorithm.
  wire::writer w(wire::writer_options{.limit = static_cast<int>(v.key.size()) + 4});
  desc::write(w, v);
  std::uint64_t sum = 0;
  const std::string_view wire = w.bytes();
  for (std::size_t i = 0; i < wire.size(); ++i) {
    std::uint64_t b = static_cast<unsigned char>(wire[i]);
    // Bytes at even positions are the high halves of 16-bit words; the last byte of an odd length
    // counts as a high half too.
    sum += (i % 2 == 0) ? b << 8 : b;
  }
  // Adds the carry above 16 bits back in once before the final mask: 0x1fffe becomes 0x1ffff,
  // giving 0xffff.
  sum += (sum >> 16) & 0xffff;
  return static_cast<int>(sum & 0xffff);
}

// Identifies the key by its tag instead of printing its bytes; the tag is recomputed on each call.
void pp(base::pretty::out& o, const t& v) {
  base::pretty::text(o, "DNSKEY flags ");
  base::pretty::list(o, v.flags, ", ", [](base::pretty::out& p, flag f) { pp_flag(p, f); });
  base::pretty::print(o, " algo {} key_tag {}", base::pretty::with(pp_algorithm, v.algorithm), key_tag(v));
}

std::string digest_prep(const base::domain_name::t& owner, const t& v) {
  wire::writer w(wire::writer_options{.limit = static_cast<int>(owner.wire_size() + v.key.size()) + 4});
  // RFC 4034 section 5.1.4: the digest is over the canonical owner name.
  w.name_uncompressed(base::domain_name::canonical(owner));
  desc::write(w, v);
  return w.take();
}

std::expected<t, Msg> of_string(std::string_view s) {
  // The text holds a key, possibly a secret: the error names only the shape.
  auto parts = std::count(s.begin(), s.end(), ':') + 1;
  // Counts colons plus one, so text without a colon is reported as 1 part. Past this check there
  // is exactly one colon, so the find below succeeds.
  if (parts != 2)
    return std::unexpected(
        Msg{fmt::format("invalid DNSKEY string: expected 2 parts separated by ':', found {}", parts)});
  auto colon = s.find(':');
  auto alg = string_to_algorithm(s.substr(0, colon));
  if (!alg) return std::unexpected(alg.error());
  // The text form has no flags, so the set starts empty; the key is taken as it stands, without
  // base64 decoding.
  return t{F{}, *alg, std::string(s.substr(colon + 1))};
}

std::string to_string(const t& v) { return algorithm_to_string(v.algorithm) + ":" + v.key; }

// Splits at the first colon only and leaves the rest to of_string: "zone.test:SHA256:abc" gives
// the name zone.test and the key text "SHA256:abc". With no colon the rest is empty, and of_string
// rejects it.
std::expected<std::pair<base::domain_name::t, t>, Msg> name_key_of_string(std::string_view s) {
  auto colon = s.find(':');
  std::string_view name_part = s.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? std::string_view{} : s.substr(colon + 1);
  auto n = base::domain_name::of_string(name_part);
  if (!n) return std::unexpected(n.error());
  auto k = of_string(rest);
  if (!k) return std::unexpected(k.error());
  return std::pair{std::move(*n), std::move(*k)};
}

std::string name_key_to_string(const base::domain_name::t& name, const t& v) {
  return base::domain_name::to_string(name) + ":" + to_string(v);
}

std::expected<tsig::algorithm, Msg> dnskey_to_tsig_algo(const t& key) {
  using A = tsig::algorithm;
  auto err = [](std::string text) { return std::unexpected(Msg{std::move(text)}); };
  // The last branch reads a.n, so a new alternative without that member fails to compile until it
  // gets a branch of its own.
  return std::visit(
      [&](const auto& a) -> std::expected<tsig::algorithm, Msg> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, SHA1>) return A::SHA1;
        else if constexpr (std::is_same_v<T, SHA224>) return A::SHA224;
        else if constexpr (std::is_same_v<T, SHA256>) return A::SHA256;
        else if constexpr (std::is_same_v<T, SHA384>) return A::SHA384;
        else if constexpr (std::is_same_v<T, SHA512>) return A::SHA512;
        else if constexpr (std::is_same_v<T, MD5>) return err("TSIG algorithm MD5 is not supported");
        else if constexpr (std::is_same_v<T, RSASHA1> || std::is_same_v<T, RSASHA1NSEC3SHA1> ||
                           std::is_same_v<T, RSASHA256> || std::is_same_v<T, RSASHA512>)
          return err("TSIG with RSA is not supported");
        else if constexpr (std::is_same_v<T, ECDSAP256SHA256> || std::is_same_v<T, ECDSAP384SHA384> ||
                           std::is_same_v<T, ED25519>)
          return err("TSIG with EC is not supported");
        else
          return err(fmt::format("Unknown DNSKEY algorithm {}", a.n));
      },
      key.algorithm);
}

}  // namespace dns::dnskey
