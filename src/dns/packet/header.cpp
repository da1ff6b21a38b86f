/*
 * Converts between the 16-bit flags word of the header and its parts: query bit, opcode, flag set
 * and rcode. One table gives each flag its bit and names, and decoding, encoding, ordering and
 * printing of flags go through it. word builds what both encode overloads store, and decode takes
 * the same fields apart.
 */
#include "dns/packet/header.hpp"

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::packet {

namespace {

struct flag_row {
  int bit;
  std::string_view long_name;
  std::string_view short_name;
};

// Indexed by the enumeration.
constexpr std::array<flag_row, all_flags.size()> flag_tbl{{
    {5, "authoritative", "AA"},
    {6, "truncation", "TC"},
    {7, "recursion desired", "RD"},
    {8, "recursion available", "RA"},
    {10, "authentic data", "AD"},
    {11, "checking disabled", "CD"},
}};

const flag_row& row_of(flag f) { return flag_tbl[static_cast<std::size_t>(f)]; }

}  // namespace

int bit(flag f) { return row_of(f).bit; }
// Authoritative gives 1 << (15 - 5) = 0x0400, Checking_disabled 1 << (15 - 11) = 0x0010.
int number(flag f) { return 1 << (15 - bit(f)); }
// A higher bit value is a greater flag.
int compare(flag a, flag b) { return compare_int(number(a), number(b)); }
void pp(base::pretty::out& o, flag f) { base::pretty::text(o, row_of(f).long_name); }
void pp_short(base::pretty::out& o, flag f) { base::pretty::text(o, row_of(f).short_name); }

flags add(flags s, flag f) {
  s.insert(f);
  return s;
}

int compare(const flags& a, const flags& b) {
  auto i = a.begin(), j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j)
    if (int c = compare(*i, *j); c != 0) return c;
  // One set is a prefix of the other here: {CD} against {CD, AA} compares 0 with 1 and gives -1.
  return compare_int(i != a.end(), j != b.end());
}

void pp_flags(base::pretty::out& o, const flags& s) {
  base::pretty::list(o, s, ", ", [](base::pretty::out& p, flag f) { pp(p, f); });
}

namespace header {

namespace {

// The fields occupy separate bits, so adding equals or-ing. A response with AA, opcode number 0
// and rcode number 3 gives 0x8000 + 0x0400 + 3 = 0x8403.
std::uint16_t word(const decoded& h) {
  int w = h.query ? 0 : 0x8000;
  w += encode_flags(h.header.flags);
  // The number must fit four bits: 16 shifted here would land on the QR bit.
  w += opcode::to_int(h.opcode) << 11;
  w += rcode::to_int(h.rcode) & 0xF;
  return static_cast<std::uint16_t>(w);
}

}  // namespace

flags decode_flags(int w) {
  flags s;
  for (flag f : all_flags)
    if (w & number(f)) s.insert(f);
  return s;
}

int encode_flags(const flags& s) {
  int w = 0;
  // A set holds no flag twice, so no addition carries into a neighbouring bit.
  for (flag f : s) w += number(f);
  return w;
}

result<decoded> decode(std::string_view bytes) {
  if (bytes.size() < static_cast<std::size_t>(length)) return partial();
  const int w = base::bytes::get_u16(bytes, 2);
  auto op = opcode::of_int((w >> 11) & 0xF, 2);
  if (!op) return std::unexpected(std::move(op.error()));
  auto rc = rcode::of_int(w & 0xF, 3);
  if (!rc) return std::unexpected(std::move(rc.error()));
  // QR is the top bit of the word, so a value below 0x8000 is a query.
  return decoded{t{base::bytes::get_u16(bytes, 0), decode_flags(w)}, w < 0x8000, *op, *rc};
}

void encode(std::string& buf, const decoded& h) {
  base::bytes::set_u16(buf, 0, h.header.id);
  base::bytes::set_u16(buf, 2, word(h));
}

void encode(wire::writer& w, const decoded& h) {
  w.patch_u16(0, h.header.id);
  w.patch_u16(2, word(h));
}

int compare_id(const t& a, const t& b) { return compare_int(a.id, b.id); }
int compare(const t& a, const t& b) { return chain_compare(compare_id(a, b), packet::compare(a.flags, b.flags)); }

void pp(base::pretty::out& o, const decoded& h) {
  base::pretty::print(o, "{:04X} ({}) operation ", h.header.id, h.query ? "query" : "response");
  opcode::pp(o, h.opcode);
  base::pretty::text(o, " rcode ");
  rcode::pp(o, h.rcode);
  base::pretty::text(o, " flags: ");
  pp_flags(o, h.header.flags);
}

}  // namespace header
}  // namespace dns::packet
