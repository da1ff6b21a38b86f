#include "dns/rr/sshfp.hpp"

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "dns/core.hpp"
#include "dns/rr/byte_enum.hpp"

namespace dns::sshfp {

namespace {
using byte_enum::row;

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
  return compare_int(algorithm_to_int(a), algorithm_to_int(b));
}

int typ_to_int(const typ& x) { return byte_enum::to_int(x, typ_rows); }
typ int_to_typ(int n) { return byte_enum::of_int<typ>(n, typ_rows, "Bad SSHFP typ "); }
std::string typ_to_string(const typ& x) { return byte_enum::to_string(x, typ_rows); }
void pp_typ(base::pretty::out& o, const typ& x) { base::pretty::text(o, typ_to_string(x)); }
int compare_typ(const typ& a, const typ& b) { return compare_int(typ_to_int(a), typ_to_int(b)); }

result<std::pair<t, int>> decode_exn(name::offset_map&, std::string_view bytes, int off, int len) {
  base::bytes::check(bytes.size(), off, len);
  if (len < 2) throw base::bytes::out_of_range{};
  t v{int_to_algorithm(base::bytes::get_u8(bytes, off)), int_to_typ(base::bytes::get_u8(bytes, off + 1)),
      std::string(base::bytes::sub(bytes, off + 2, len - 2))};
  return std::pair{std::move(v), off + len};
}

int encode(const t& v, name::name_offset_map&, std::string& buf, int off) {
  base::bytes::set_u8(buf, off, static_cast<std::uint8_t>(algorithm_to_int(v.algorithm) & 0xff));
  base::bytes::set_u8(buf, off + 1, static_cast<std::uint8_t>(typ_to_int(v.typ) & 0xff));
  return base::bytes::blit(buf, off + 2, v.fingerprint);
}

int compare(const t& a, const t& b) {
  return chain_compare(compare_algorithm(a.algorithm, b.algorithm),
                       chain_compare(compare_typ(a.typ, b.typ), compare_bytes(a.fingerprint, b.fingerprint)));
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "SSHFP {} {} ", algorithm_to_string(v.algorithm), typ_to_string(v.typ));
  base::hex::pp_dump(o, v.fingerprint);
}

}  // namespace dns::sshfp
