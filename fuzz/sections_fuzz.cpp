// Message sections on arbitrary bytes: the header and question, then the
// rest read as the kind the header says (an answer with its additional
// section, an update, a zone transfer or an incremental one), through one
// offset map as a message decoder reads them.  Whatever decodes is written
// again with a record writer and must read back equal.
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/packet/packet.hpp"
#include "fuzz_support.hpp"

namespace {

namespace p = dns::packet;

// A writer holding a copy of the header and the question, ready for sections.
void start(dns::wire::writer& w, std::string_view bytes, int question_end) {
  w.bytes(bytes.substr(0, 12));
  w.patch_u16(6, 0);
  w.patch_u16(8, 0);
  w.patch_u16(10, 0);
  dns::name::offset_map m;
  auto q = p::question::decode(m, bytes, 12);
  if (!q || q->end != question_end) __builtin_trap();
  p::question::encode(w, q->q);
}

using fuzz_support::check;

// An SOA's TTL on the wire is its minimum field; a minimum with the high bit
// set makes a TTL that the decoder refuses, so such a record cannot come back.
template <typename R>
bool refused_soa_ttl(const R& r) {
  if (r) return false;
  const auto* m = std::get_if<dns::Malformed>(&r.error());
  return m && m->text.starts_with("bad TTL");
}

}  // namespace

int one_input(std::string_view bytes);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    return one_input(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const base::bytes::out_of_range&) {
    return 0;  // what was read does not fit one message when written again
  }
}

int one_input(std::string_view bytes) {
  auto h = p::header::decode(bytes);
  if (!h) return 0;
  dns::name::offset_map m;
  auto q = p::question::decode(m, bytes, 12);
  if (!q) return 0;
  const bool tc = h->header.flags.contains(p::flag::Truncation);
  const int ancount = static_cast<std::uint8_t>(bytes[6]) << 8 | static_cast<std::uint8_t>(bytes[7]);
  const auto qt = q->q.type;

  if (h->opcode == dns::opcode::t::Update) {
    auto u = p::update::decode(q->q, bytes, m, q->end);
    if (!u) return 0;
    dns::wire::writer w;
    start(w, bytes, q->end);
    p::update::encode(w, u->data);
    std::string again = w.take();
    dns::name::offset_map m2;
    auto q2 = p::question::decode(m2, again, 12);
    check(q2.has_value());
    auto u2 = p::update::decode(q2->q, again, m2, q2->end);
    if (refused_soa_ttl(u2)) return 0;
    check(u2 && p::update::equal(u->data, u2->data));
  } else if (!h->query && std::holds_alternative<dns::rr_map::Axfr>(qt)) {
    auto a = p::axfr::decode(tc, bytes, m, q->end, ancount);
    if (!a) return 0;
    if (const auto* whole = std::get_if<p::axfr::t>(&a->reply)) {
      dns::wire::writer w;
    start(w, bytes, q->end);
      p::axfr::encode(w, q->q.name, *whole);
      std::string again = w.take();
      dns::name::offset_map m2;
      auto q2 = p::question::decode(m2, again, 12);
      check(q2.has_value());
      const int n = static_cast<std::uint8_t>(again[6]) << 8 | static_cast<std::uint8_t>(again[7]);
      auto a2 = p::axfr::decode(false, again, m2, q2->end, n);
      if (refused_soa_ttl(a2)) return 0;
      check(a2 && std::holds_alternative<p::axfr::t>(a2->reply) &&
            p::axfr::equal(*whole, std::get<p::axfr::t>(a2->reply)));
    }
  } else if (!h->query && std::holds_alternative<dns::rr_map::Ixfr>(qt)) {
    auto x = p::ixfr::decode(tc, bytes, m, q->end, ancount);
    if (!x) return 0;
    // A full zone whose records hold an SOA of their own is written with
    // that SOA second, which reads back as the start of a difference: the
    // wire form cannot tell them apart.
    if (const auto* full = std::get_if<p::ixfr::Full>(&x->value.content))
      for (const auto& [n, rm] : full->data)
        if (dns::rr_map::mem(rm, dns::rr_map::Soa)) return 0;
    dns::wire::writer w;
    start(w, bytes, q->end);
    p::ixfr::encode(w, q->q.name, x->value);
    std::string again = w.take();
    dns::name::offset_map m2;
    auto q2 = p::question::decode(m2, again, 12);
    check(q2.has_value());
    const int n = static_cast<std::uint8_t>(again[6]) << 8 | static_cast<std::uint8_t>(again[7]);
    auto x2 = p::ixfr::decode(false, again, m2, q2->end, n);
    if (refused_soa_ttl(x2)) return 0;
    check(x2 && p::ixfr::equal(x->value, x2->value));
  } else {
    auto a = p::answer::decode(h->header, bytes, m, q->end);
    if (!a) return 0;
    if (a->complete) {
      p::additional extra;
      const int arcount = static_cast<std::uint8_t>(bytes[10]) << 8 | static_cast<std::uint8_t>(bytes[11]);
      (void)p::decode_n_additional(m, bytes, a->end, extra, arcount);
    }
    dns::wire::writer w;
    start(w, bytes, q->end);
    // Written complete: without the TC bit.
    const int word = (static_cast<std::uint8_t>(bytes[2]) << 8 | static_cast<std::uint8_t>(bytes[3])) & ~0x0200;
    w.patch_u16(2, static_cast<std::uint16_t>(word));
    w.patch_u16(6, static_cast<std::uint16_t>(p::encode_data(a->data.answer, w)));
    w.patch_u16(8, static_cast<std::uint16_t>(p::encode_data(a->data.authority, w)));
    std::string again = w.take();
    dns::name::offset_map m2;
    auto q2 = p::question::decode(m2, again, 12);
    check(q2.has_value());
    auto h2 = p::header::decode(again);
    check(h2.has_value());
    auto a2 = p::answer::decode(h2->header, again, m2, q2->end);
    if (refused_soa_ttl(a2)) return 0;
    check(a2 && a2->complete && p::answer::equal(a->data, a2->data));
  }
  return 0;
}
