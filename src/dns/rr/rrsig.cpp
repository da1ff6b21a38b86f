/*
 * Converts signature records between struct, wire and text, and prepares two inputs for checking a
 * signature: the owner name it was made for and the record's bytes without the signature. The
 * fixed fields and signer name are laid out once, in write_unsigned, which both desc::write and
 * prep_rrsig call, so the encoded record and the signed bytes keep one layout. desc::read takes
 * the fields in that same order, and a change to one needs the same change in the other.
 */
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
  // The range test has to come before the cast, which would wrap: 4294967297 would otherwise go
  // out as 1.
  if (!s || *s < 0 || *s > 0xffff'ffffLL) return 0;
  return static_cast<std::uint32_t>(*s);
}

void pp_time(base::pretty::out& o, const base::ptime::t& x) {
  base::pretty::text(o, base::ptime::to_rfc3339(x, std::nullopt));
}

// Everything but the signature: the part of the record a signature covers.
void write_unsigned(wire::writer& w, const t& v) {
  // The int fields are cut to their wire width, so a type_covered of 65537 is written as 1.
  w.u16(static_cast<std::uint16_t>(v.type_covered & 0xffff));
  w.u8(static_cast<std::uint8_t>(dnskey::algorithm_to_int(v.algorithm) & 0xff));
  w.u8(static_cast<std::uint8_t>(v.label_count & 0xff));
  w.u32(static_cast<std::uint32_t>(v.original_ttl));
  w.u32(time_to_wire(v.signature_expiration));
  w.u32(time_to_wire(v.signature_inception));
  w.u16(static_cast<std::uint16_t>(v.key_tag & 0xffff));
  w.name(v.signer_name);
}

}  // namespace

result<t> desc::read(wire::reader& r) {
  const int type_covered = r.u16();
  const int alg = r.u8();
  const int label_count = r.u8();
  const auto ttl = static_cast<std::int32_t>(r.u32());
  // The position is saved before u32 moves past the field, so an error names the field's first
  // byte: byte 8 of the record data for the expiration, byte 12 for the inception.
  const int expiration_at = r.pos();
  auto expiration = of_int64(r.u32(), expiration_at);
  if (!expiration) return std::unexpected(std::move(expiration.error()));
  const int inception_at = r.pos();
  auto inception = of_int64(r.u32(), inception_at);
  if (!inception) return std::unexpected(std::move(inception.error()));
  const int key_tag = r.u16();
  auto signer = r.name();
  if (!signer) return std::unexpected(std::move(signer.error()));
  // Whatever follows the signer name is the signature, so rest() must come last; with no bytes
  // left the signature is empty and no error is raised here.
  return t{type_covered, dnskey::int_to_algorithm(alg), label_count, ttl, *expiration, *inception, key_tag,
           std::move(*signer), std::string(r.rest())};
}

void desc::write(wire::writer& w, const t& v) {
  write_unsigned(w, v);
  w.bytes(v.signature);
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx) {
  base::pretty::print(o, "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", ctx.type_name(v.type_covered),
                      dnskey::algorithm_to_int(v.algorithm), v.label_count,
                      static_cast<std::uint32_t>(v.original_ttl), rr::timestamp(v.signature_expiration),
                      rr::timestamp(v.signature_inception), v.key_tag, rr::name_text(ctx, v.signer_name),
                      rr::b64(v.signature));
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

// operator== rests on this result, so a field left out here would make records that differ only in
// it equal. The TTL is ordered as signed though it prints unsigned: a stored -1 sorts before 0 but
// prints as 4294967295.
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
  // Without this test a label_count above the owner's would skip the loop below and wrongly put
  // "*" in front of the whole owner name.
  if (v.label_count > labels)
    return std::unexpected(Msg{"rrsig_labels is greater than fqdn_labels: name is too short"});
  if (v.label_count == labels) return owner;
  base::domain_name::t rest = owner;
  // Each pass drops the leftmost label. For a.b.zone.test with label_count 2, i takes 2 and 3,
  // which leaves zone.test and gives *.zone.test.
  for (int i = v.label_count; i < labels; ++i) rest = rest.parent();
  return rest.prepend_label("*");
}

std::pair<std::string, int> prep_rrsig(const t& v) {
  // The fixed fields take 18 bytes and a domain name at most 255 in wire form, so 4096 leaves
  // ample room.
  std::string buf(4096, '\0');
  name::name_offset_map m;
  wire::writer w(buf, m, 0, wire::writer_options{.canonical = true});
  // This writer is set up by hand, not by encode_with, so desc's name rules have to be applied
  // before the signer name is written.
  w.name_rules(desc::compress_names, desc::lower_names);
  write_unsigned(w, v);
  // The string keeps its full 4096 bytes, so callers must use only the first w.pos() of them. The
  // pair's constructor does the move, after w.pos() has been evaluated.
  return {std::move(buf), w.pos()};
}

}  // namespace dns::rrsig
