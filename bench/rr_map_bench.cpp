// Record frame throughput: a section of a few thousand records of mixed
// types, encoded with compression into one buffer and decoded back through
// one offset map into a name-keyed map.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "dns/wire/writer.hpp"
#include <memory>
#include "dns/name_rr_map.hpp"

namespace {

namespace rm = dns::rr_map;

struct record {
  dns::name::t owner;
  rm::b binding;
};

std::vector<record> sample(int n) {
  std::vector<record> v;
  for (int i = 0; i < n; ++i) {
    auto owner = base::domain_name::of_string("host" + std::to_string(i) + ".zone.example").value();
    switch (i % 4) {
      case 0:
      case 1:
        v.push_back({owner, rm::make_b(rm::A, {300, {base::ip::v4::of_int32(0x0a000000u + static_cast<unsigned>(i))}})});
        break;
      case 2:
        v.push_back({owner, rm::make_b(rm::Mx, {300, {dns::mx::t{10, base::domain_name::of_string("mail.zone.example").value()}}})});
        break;
      default:
        v.push_back({owner, rm::make_b(rm::Txt, {300, {"v=spf1 include:zone.example ~all"}})});
    }
  }
  return v;
}

// A zone of n records as a zone transfer carries it: messages of at most
// 65535 bytes, each record written whole (the writer rolls back the record
// that does not fit and starts the next message).
std::vector<std::string> messages(const std::vector<record>& rs) {
  std::vector<std::string> out;
  auto w = std::make_unique<dns::wire::writer>();
  for (std::size_t i = 0; i < rs.size();) {
    auto mark = w->here();
    try {
      rm::encode(rs[i].owner, rs[i].binding, *w);
      ++i;
    } catch (const base::bytes::out_of_range&) {
      w->rollback(mark);
      out.push_back(w->take());
      w = std::make_unique<dns::wire::writer>();
    }
  }
  out.push_back(w->take());
  return out;
}

void BM_rr_map_encode(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  auto rs = sample(n);
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto ms = messages(rs);
    bytes = 0;
    for (const auto& m : ms) bytes += m.size();
    benchmark::DoNotOptimize(ms);
  }
  st.SetItemsProcessed(st.iterations() * n);
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_rr_map_encode)->Arg(4000)->Arg(10000)->Arg(100000);

void BM_rr_map_decode(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const auto wires = messages(sample(n));
  std::size_t bytes = 0;
  for (const auto& m : wires) bytes += m.size();
  for (auto _ : st) {
    dns::name_rr_map::t zone;
    for (const auto& wire : wires) {
      dns::name::offset_map m;
      int off = 0;
      while (off < static_cast<int>(wire.size())) {
        auto owner = dns::name::decode(m, wire, off);
        auto key = rm::of_int(base::bytes::get_u16(wire, owner->second));
        auto r = rm::decode(m, wire, owner->second + 4, *key);
        dns::name_rr_map::add_to(zone, owner->first, std::move(r->first));
        off = r->second;
      }
    }
    benchmark::DoNotOptimize(zone);
  }
  st.SetItemsProcessed(st.iterations() * n);
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_rr_map_decode)->Arg(4000)->Arg(10000)->Arg(100000);

}  // namespace
