/*
 * Converts TLSA record data between wire bytes, typed values and text. Each of the three leading
 * bytes has an enumeration of its own, and one table of numbers and names per enumeration drives
 * its conversions through byte_enum. desc reads, writes and prints the data with these
 * conversions, and decode_exn and encode run desc through the shared record helpers.
 */
#include "dns/rr/tlsa.hpp"

#include "base/hex.hpp"
#include "base/bytes.hpp"
#include "dns/core.hpp"
#include "dns/rr/byte_enum.hpp"

namespace dns::tlsa {

namespace {
using byte_enum::row;

// The rows stand in the order of the alternatives of cert_usage, whose last one, Unknown, has no
// row. The same holds for the two tables below; change a table and its variant together.
constexpr std::array<row, 4> usage_rows{{
    {0, "CA constraint"},
    {1, "service certificate constraint"},
    {2, "trust anchor assertion"},
    {3, "domain issued certificate"},
}};
// The number is not the position here: the third row has number 255.
constexpr std::array<row, 3> selector_rows{{{0, "full certificate"}, {1, "subject public key info"}, {255, "private"}}};
constexpr std::array<row, 3> matching_rows{{{0, "no hash"}, {1, "SHA256"}, {2, "SHA512"}}};

int compare_bytes(std::string_view a, std::string_view b) {
  // Reduces the result to -1, 0 or 1. Characters compare as unsigned bytes, so 0x80 sorts above
  // 0x7f, and a prefix sorts before the longer data.
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

int cert_usage_to_int(const cert_usage& c) { return byte_enum::to_int(c, usage_rows); }
cert_usage int_to_cert_usage(int n) { return byte_enum::of_int<cert_usage>(n, usage_rows, "Bad certificate usage "); }
std::string cert_usage_to_string(const cert_usage& c) { return byte_enum::to_string(c, usage_rows); }
void pp_cert_usage(base::pretty::out& o, const cert_usage& c) { base::pretty::text(o, cert_usage_to_string(c)); }
int compare_cert_usage(const cert_usage& a, const cert_usage& b) {
  return compare_int(cert_usage_to_int(a), cert_usage_to_int(b));
}

int selector_to_int(const selector& s) { return byte_enum::to_int(s, selector_rows); }
selector int_to_selector(int n) { return byte_enum::of_int<selector>(n, selector_rows, "Bad selector "); }
std::string selector_to_string(const selector& s) { return byte_enum::to_string(s, selector_rows); }
void pp_selector(base::pretty::out& o, const selector& s) { base::pretty::text(o, selector_to_string(s)); }
// Comparing numbers puts Unknown 7 between 1 and Private, which is 255; by position in the variant
// it would come after Private.
int compare_selector(const selector& a, const selector& b) { return compare_int(selector_to_int(a), selector_to_int(b)); }

int matching_type_to_int(const matching_type& m) { return byte_enum::to_int(m, matching_rows); }
matching_type int_to_matching_type(int n) {
  return byte_enum::of_int<matching_type>(n, matching_rows, "Bad matching type ");
}
std::string matching_type_to_string(const matching_type& m) { return byte_enum::to_string(m, matching_rows); }
void pp_matching_type(base::pretty::out& o, const matching_type& m) {
  base::pretty::text(o, matching_type_to_string(m));
}
int compare_matching_type(const matching_type& a, const matching_type& b) {
  return compare_int(matching_type_to_int(a), matching_type_to_int(b));
}

result<t> desc::read(wire::reader& r) {
  // A byte is 0 to 255, so the conversions below cannot reach their range exception from here; a
  // number without a row becomes Unknown. With no bytes after the third, data is empty.
  const int usage = r.u8();
  const int sel = r.u8();
  const int matching = r.u8();
  return t{int_to_cert_usage(usage), int_to_selector(sel), int_to_matching_type(matching), std::string(r.rest())};
}

void desc::write(wire::writer& w, const t& v) {
  // The mask matters for an Unknown built by hand with a larger number: 259 is written as 3.
  w.u8(static_cast<std::uint8_t>(cert_usage_to_int(v.cert_usage) & 0xff));
  w.u8(static_cast<std::uint8_t>(selector_to_int(v.selector) & 0xff));
  w.u8(static_cast<std::uint8_t>(matching_type_to_int(v.matching_type) & 0xff));
  w.bytes(v.data);
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx&) {
  // Zone text takes the numbers, while pp prints the names. A 32-byte SHA-256 digest gives 64 hex
  // digits, so rr::hex puts one space in it.
  base::pretty::print(o, "{}\t{}\t{}\t{}", cert_usage_to_int(v.cert_usage), selector_to_int(v.selector),
                      matching_type_to_int(v.matching_type), rr::hex(v.data));
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

int compare(const t& a, const t& b) {
  return chain_compare(
      compare_cert_usage(a.cert_usage, b.cert_usage),
      chain_compare(compare_selector(a.selector, b.selector),
                    chain_compare(compare_matching_type(a.matching_type, b.matching_type), compare_bytes(a.data, b.data))));
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "TLSA {} {} {} ", cert_usage_to_string(v.cert_usage), selector_to_string(v.selector),
                      matching_type_to_string(v.matching_type));
  base::hex::pp_dump(o, v.data);
}

}  // namespace dns::tlsa
