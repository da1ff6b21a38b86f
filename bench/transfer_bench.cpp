// Zone transfer cost: a zone of n records split over AXFR messages of at
// most 65535 bytes, and those messages decoded back into one zone.  Items
// per second stay flat from 10 000 to 100 000 records when both directions
// are linear in the zone's size.  The splitter is also timed on one huge
// record set (filling each message with as many records as fit), on many
// sets of ten records added in reverse name order, and on the zones that
// make it look for another set to send last with the closing SOA; those
// stay flat in items per second too.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dns/packet/axfr.hpp"
#include "dns/rr_map.hpp"

namespace {

namespace ax = dns::packet::axfr;
namespace rm = dns::rr_map;
namespace nm = dns::name_rr_map;
namespace dn = base::domain_name;

const dn::t zone_name = dn::of_string("zone.example").value();

// n records under owners host0 … host(n-1), added to the map in that order
// or in the reverse one.
ax::t zone(int n, bool reverse = false) {
  ax::t z{{dn::of_string("ns1.zone.example").value(), dn::of_string("hostmaster.zone.example").value(), 2024010101,
           86400, 7200, 3600000, 3600},
          {}};
  const auto mail = dn::of_string("mail.zone.example").value();
  for (int k = 0; k < n; ++k) {
    const int i = reverse ? n - 1 - k : k;
    auto owner = dn::of_string("host" + std::to_string(i) + ".zone.example").value();
    switch (i % 4) {
      case 0:
      case 1:
        nm::add_to(z.data, owner, rm::make_b(rm::A, {300, {base::ip::v4::of_int32(0x0a000000u + static_cast<unsigned>(i))}}));
        break;
      case 2:
        nm::add_to(z.data, owner, rm::make_b(rm::Mx, {300, {dns::mx::t{10, mail}}}));
        break;
      default:
        nm::add_to(z.data, owner, rm::make_b(rm::Txt, {300, {"v=spf1 include:zone.example ~all"}}));
    }
  }
  return z;
}

// A reply header (QR, AA, QDCOUNT 1) and the AXFR question.
std::unique_ptr<dns::wire::writer> new_message() {
  // ax::encode_reply takes this function as its source of messages, so a call hands over a new
  // writer with nothing left from an earlier message.
  auto w = std::make_unique<dns::wire::writer>();
  w->u16(0x1234);
  w->u16(0x8400);
  w->u16(1);
  // Leaves ANCOUNT, NSCOUNT and ARCOUNT at zero; BM_axfr_decode later reads the answer count from
  // the first two of these bytes.
  w->zeros(6);
  w->name_rules(true, false);
  w->name(zone_name);
  w->u16(252);
  w->u16(1);
  return w;
}

std::vector<std::string> encode(const ax::t& z, int max = 65535) {
  return ax::encode_reply(new_message, max, zone_name, z).value();
}

rm::b a_set(int first, int n) {
  rm::Ipv4_set s;
  for (int i = 0; i < n; ++i) s.insert(base::ip::v4::of_int32(0x0a000000u + static_cast<unsigned>(first + i)));
  return rm::make_b(rm::A, {300, std::move(s)});
}

// One A set of n records.
ax::t one_set(int n) {
  ax::t z = zone(0);
  nm::add_to(z.data, dn::of_string("big.zone.example").value(), a_set(0, n));
  return z;
}

// One NS set of n host names in the zone: each name compresses against the
// question, so a record's size depends on what the message holds.
ax::t one_ns_set(int n) {
  ax::t z = zone(0);
  rm::Ns_set s;
  for (int i = 0; i < n; ++i) s.insert(dn::of_string("ns" + std::to_string(i) + ".zone.example").value());
  nm::add_to(z.data, dn::of_string("big.zone.example").value(), rm::make_b(rm::Ns, {300, std::move(s)}));
  return z;
}

// n records in A sets of ten, added last name first.
ax::t many_sets(int n) {
  ax::t z = zone(0);
  for (int i = n / 10 - 1; i >= 0; --i)
    nm::add_to(z.data, dn::of_string("set" + std::to_string(i) + ".zone.example").value(), a_set(10 * i, 10));
  return z;
}

// A last name whose TXT record fills a 65535-byte message alone, leaving no
// room for the closing SOA: the splitter lays the zone out again with
// another set, or a record of the huge A set, sent last instead.
ax::t with_full_last(ax::t z) {
  nm::add_to(z.data, dn::of_string("zzz.zone.example").value(), rm::make_b(rm::Txt, {300, {std::string(65200, 't')}}));
  return z;
}

std::size_t total(const std::vector<std::string>& ms) {
  std::size_t bytes = 0;
  for (const auto& m : ms) bytes += m.size();
  return bytes;
}

// The second argument: 0 builds the zone in name order, 1 in reverse order.
void BM_axfr_encode_reply(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const auto z = zone(n, st.range(1) != 0);
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto ms = encode(z);
    bytes = total(ms);
    benchmark::DoNotOptimize(ms);
  }
  st.SetItemsProcessed(st.iterations() * n);
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes));
  st.SetComplexityN(n);
}
BENCHMARK(BM_axfr_encode_reply)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"records", "reverse"})
    ->Unit(benchmark::kMillisecond);

// The zone of shape(n) split at max bytes a message (range 1).
template <ax::t (*shape)(int)>
void BM_axfr_encode_shape(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const int max = static_cast<int>(st.range(1));
  const auto z = shape(n);
  std::size_t bytes = 0, messages = 0;
  for (auto _ : st) {
    auto ms = encode(z, max);
    bytes = total(ms);
    messages = ms.size();
    benchmark::DoNotOptimize(ms);
  }
  st.counters["messages"] = static_cast<double>(messages);
  st.SetItemsProcessed(st.iterations() * n);
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes));
}

ax::t mixed_full_last(int n) { return with_full_last(zone(n)); }
ax::t one_set_full_last(int n) { return with_full_last(one_set(n)); }

BENCHMARK(BM_axfr_encode_shape<one_set>)
    ->ArgsProduct({{10000, 100000}, {512, 65535}})
    ->ArgNames({"n", "max"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_axfr_encode_shape<one_ns_set>)
    ->ArgsProduct({{10000, 100000}, {65535}})
    ->ArgNames({"n", "max"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_axfr_encode_shape<many_sets>)
    ->ArgsProduct({{100000}, {512, 65535}})
    ->ArgNames({"n", "max"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_axfr_encode_shape<mixed_full_last>)->Args({100000, 65535})->ArgNames({"n", "max"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_axfr_encode_shape<one_set_full_last>)
    ->Args({100000, 65535})
    ->ArgNames({"n", "max"})
    ->Unit(benchmark::kMillisecond);

void BM_axfr_decode(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const auto wires = encode(zone(n));
  // The answers start after the 12-byte header, the question name and 4 bytes of type and class.
  // zone.example takes 14 bytes on the wire, so this is 30.
  const auto qend = 12 + static_cast<int>(zone_name.wire_size()) + 4;
  for (auto _ : st) {
    nm::t all;
    for (const auto& wire : wires) {
      // Compression offsets count from the start of one message, so the map must not outlive it.
      // The question name is decoded first, through the same map that ax::decode then uses.
      dns::name::offset_map m;
      auto q = dns::name::decode(m, wire, 12);
      benchmark::DoNotOptimize(q);
      // The casts stop a signed char from spreading its sign bit: bytes 0x01 0x90 give 400, where
      // a negative low byte would make the whole count negative.
      const int ancount = (static_cast<unsigned char>(wire[6]) << 8) | static_cast<unsigned char>(wire[7]);
      auto d = ax::decode(false, wire, m, qend, ancount);
      // std::get throws when the reply holds another alternative, such as a whole ax::t, so the
      // zone must span several messages. 10,000 records do: their fixed fields alone, 10 bytes
      // each, exceed 65,535.
      auto& part = std::get<ax::partial>(d->reply);
      if (all.empty()) {
        all = std::move(part.data);
      } else {
        // The first part is moved in whole; later ones are merged record by record, copying each
        // binding because bindings() is read through a const reference.
        for (auto& [owner, rrs] : part.data)
          for (const auto& b : rrs.bindings()) nm::add_to(all, owner.name(), rm::b(b));
      }
    }
    benchmark::DoNotOptimize(all);
  }
  st.SetItemsProcessed(st.iterations() * n);
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(total(wires)));
  st.SetComplexityN(n);
}
BENCHMARK(BM_axfr_decode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
