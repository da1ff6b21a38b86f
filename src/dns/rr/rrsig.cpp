#include "dns/rr/rrsig.hpp"

#include <fmt/format.h>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "dns/core.hpp"

namespace dns::rrsig {

namespace {

int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // bytes as unsigned
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Seconds since the epoch as an unsigned 32-bit count; 0 when out of range.
std::uint32_t time_to_wire(const base::ptime::t& x) {
  auto s = to_int64(x);
  if (!s || *s < 0 || *s > 0xffff'ffffLL) return 0;
  return static_cast<std::uint32_t>(*s);
}

void pp_time(base::pretty::out& o, const base::ptime::t& x) {
  base::pretty::text(o, base::ptime::to_rfc3339(x, std::nullopt));
}

}  // namespace

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  int type_covered = base::bytes::get_u16(bytes, off);
  int alg = base::bytes::get_u8(bytes, off + 2);
  int label_count = base::bytes::get_u8(bytes, off + 3);
  auto ttl = static_cast<std::int32_t>(base::bytes::get_u32(bytes, off + 4));
  auto expiration = of_int64(base::bytes::get_u32(bytes, off + 8), off + 8);
  if (!expiration) return std::unexpected(expiration.error());
  auto inception = of_int64(base::bytes::get_u32(bytes, off + 12), off + 12);
  if (!inception) return std::unexpected(inception.error());
  int key_tag = base::bytes::get_u16(bytes, off + 16);
  auto signer = name::decode(m, bytes, off + 18);
  if (!signer) return std::unexpected(signer.error());
  // The signature runs from the end of the signer name to the end of the
  // record data; a record data that ends before that is a read past its end.
  int used = signer->second - off;
  std::string signature(base::bytes::sub(bytes, signer->second, len - used));
  int end = signer->second + static_cast<int>(signature.size());
  return std::pair{t{type_covered, dnskey::int_to_algorithm(alg), label_count, ttl, *expiration, *inception,
                     key_tag, std::move(signer->first), std::move(signature)},
                   end};
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  base::bytes::set_u16(buf, off, static_cast<std::uint16_t>(v.type_covered & 0xffff));
  base::bytes::set_u8(buf, off + 2, static_cast<std::uint8_t>(dnskey::algorithm_to_int(v.algorithm) & 0xff));
  base::bytes::set_u8(buf, off + 3, static_cast<std::uint8_t>(v.label_count & 0xff));
  base::bytes::set_u32(buf, off + 4, static_cast<std::uint32_t>(v.original_ttl));
  base::bytes::set_u32(buf, off + 8, time_to_wire(v.signature_expiration));
  base::bytes::set_u32(buf, off + 12, time_to_wire(v.signature_inception));
  base::bytes::set_u16(buf, off + 16, static_cast<std::uint16_t>(v.key_tag & 0xffff));
  int end = name::encode(v.signer_name, m, buf, off + 18, false);
  return base::bytes::blit(buf, end, v.signature);
}

int compare(const t& a, const t& b) {
  int c = compare_int(a.type_covered, b.type_covered);
  c = chain_compare(c, dnskey::compare_algorithm(a.algorithm, b.algorithm));
  c = chain_compare(c, compare_int(a.label_count, b.label_count));
  c = chain_compare(c, compare_int(a.original_ttl, b.original_ttl));
  c = chain_compare(c, compare_int(a.signature_expiration, b.signature_expiration));
  c = chain_compare(c, compare_int(a.signature_inception, b.signature_inception));
  c = chain_compare(c, compare_int(a.key_tag, b.key_tag));
  c = chain_compare(c, base::domain_name::compare(a.signer_name, b.signer_name));
  return chain_compare(c, compare_bytes(a.signature, b.signature));
}

t canonical(const t& v) {
  t c = v;
  c.signer_name = base::domain_name::canonical(v.signer_name);
  return c;
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o,
                      "RRSIG type covered {} algo {} labels {} original ttl {} signature expiration {} "
                      "signature inception {} key tag {} signer name {} signature {}",
                      v.type_covered, base::pretty::with(dnskey::pp_algorithm, v.algorithm), v.label_count,
                      static_cast<std::uint32_t>(v.original_ttl), base::pretty::with(pp_time, v.signature_expiration),
                      base::pretty::with(pp_time, v.signature_inception), v.key_tag, v.signer_name,
                      base::pretty::with(base::hex::pp_dump, std::string_view(v.signature)));
}

std::expected<base::domain_name::t, Msg> used_name(const t& v, const base::domain_name::t& owner) {
  auto labels = static_cast<int>(owner.count_labels());
  if (v.label_count > labels)
    return std::unexpected(Msg{"rrsig_labels is greater than fqdn_labels: name is too short"});
  if (v.label_count == labels) return owner;
  base::domain_name::t rest = owner;
  for (int i = v.label_count; i < labels; ++i) rest = rest.parent();
  return rest.prepend_label("*");
}

std::pair<std::string, int> prep_rrsig(const t& v) {
  std::string buf(4096, '\0');
  t unsigned_ = canonical(v);
  unsigned_.signature.clear();
  name::name_offset_map m;
  int len = encode(unsigned_, m, buf, 0);
  return {std::move(buf), len};
}

}  // namespace dns::rrsig
