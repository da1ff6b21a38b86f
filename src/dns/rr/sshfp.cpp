/*
 * Converts key fingerprint records between struct, wire and text. Two small tables tie the
 * algorithm and fingerprint type numbers to their names, and the byte_enum helpers use them for
 * each conversion. Wire and zone text carry the numbers, while pp prints the names.
 */
#include "dns/rr/sshfp.hpp"

#include "base/hex.hpp"
#include "base/bytes.hpp"
#include "dns/core.hpp"
#include "dns/rr/byte_enum.hpp"

namespace dns::sshfp {

namespace {
using byte_enum::row;

// Rows stand in the order of the variant's alternatives, with none for Unknown. The calls below
// hand byte_enum no other link between the two, so a new algorithm needs its row and its
// alternative at the same place.
constexpr std::array<row, 4> algorithm_rows{{{1, "RSA"}, {2, "DSA"}, {3, "ECDSA"}, {4, "ED25519"}}};
constexpr std::array<row, 2> typ_rows{{{1, "SHA1"}, {2, "SHA256"}}};

int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

int algorithm_to_int(const algorithm& a) { return byte_enum::to_int(a, algorithm_rows); }
algorithm int_to_algorithm(int n) { return byte_enum::of_int<algorithm>(n, algorithm_rows, "Bad SSHFP algorithm "); }
std::string algorithm_to_string(const algorithm& a) { return byte_enum::to_string(a, algorithm_rows); }
void pp_algorithm(base::pretty::out& o, const algorithm& a) { base::pretty::text(o, algorithm_to_string(a)); }
int compare_algorithm(const algorithm& a, const algorithm& b) {
  // Ordering goes by number, so a hand-built Unknown{3} ranks equal to Ecdsa, although the
  // variant's own == tells them apart.
  return compare_int(algorithm_to_int(a), algorithm_to_int(b));
}

int typ_to_int(const typ& x) { return byte_enum::to_int(x, typ_rows); }
typ int_to_typ(int n) { return byte_enum::of_int<typ>(n, typ_rows, "Bad SSHFP typ "); }
std::string typ_to_string(const typ& x) { return byte_enum::to_string(x, typ_rows); }
void pp_typ(base::pretty::out& o, const typ& x) { base::pretty::text(o, typ_to_string(x)); }
int compare_typ(const typ& a, const typ& b) { return compare_int(typ_to_int(a), typ_to_int(b)); }

result<t> desc::read(wire::reader& r) {
  const int alg = r.u8();
  const int fp_type = r.u8();
  // Both numbers come from single bytes, so they lie in 0..255 and the out_of_range case of the
  // two conversions can't arise here.
  return t{int_to_algorithm(alg), int_to_typ(fp_type), std::string(r.rest())};
}

void desc::write(wire::writer& w, const t& v) {
  // Only the low 8 bits go out: a hand-built Unknown{260} is written as 4 and reads back as
  // Ed25519.
  w.u8(static_cast<std::uint8_t>(algorithm_to_int(v.algorithm) & 0xff));
  w.u8(static_cast<std::uint8_t>(typ_to_int(v.typ) & 0xff));
  w.bytes(v.fingerprint);
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx&) {
  base::pretty::print(o, "{}\t{}\t{}", algorithm_to_int(v.algorithm), typ_to_int(v.typ), rr::hex(v.fingerprint));
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

int compare(const t& a, const t& b) {
  // The outer call puts the algorithm first, so the type and then the fingerprint bytes count only
  // when the algorithms are equal.
  return chain_compare(compare_algorithm(a.algorithm, b.algorithm),
                       chain_compare(compare_typ(a.typ, b.typ), compare_bytes(a.fingerprint, b.fingerprint)));
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "SSHFP {} {} ", algorithm_to_string(v.algorithm), typ_to_string(v.typ));
  base::hex::pp_dump(o, v.fingerprint);
}

}  // namespace dns::sshfp
