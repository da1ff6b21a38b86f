// Record frame throughput: a section of a few thousand records of mixed
// types, encoded with compression into one buffer and decoded back through
// one offset map into a name-keyed map.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/bytes.hpp"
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

constexpr int n_records = 4000;

std::string encoded(const std::vector<record>& rs) {
  std::string buf(1 << 20, '\0');
  dns::name::name_offset_map m;
  int off = 0;
  for (const auto& r : rs) off = rm::encode(r.owner, r.binding, m, buf, off).first;
  buf.resize(static_cast<std::size_t>(off));
  return buf;
}

void BM_rr_map_encode(benchmark::State& st) {
  auto rs = sample(n_records);
  std::string buf(1 << 20, '\0');
  int off = 0;
  for (auto _ : st) {
    dns::name::name_offset_map m;
    off = 0;
    for (const auto& r : rs) off = rm::encode(r.owner, r.binding, m, buf, off).first;
    benchmark::DoNotOptimize(off);
  }
  st.SetItemsProcessed(st.iterations() * n_records);
  st.SetBytesProcessed(st.iterations() * off);
}
BENCHMARK(BM_rr_map_encode);

void BM_rr_map_decode(benchmark::State& st) {
  const std::string wire = encoded(sample(n_records));
  for (auto _ : st) {
    dns::name::offset_map m;
    dns::name_rr_map::t section;
    int off = 0;
    while (off < static_cast<int>(wire.size())) {
      auto owner = dns::name::decode(m, wire, off);
      auto key = rm::of_int(base::bytes::get_u16(wire, owner->second));
      auto r = rm::decode(m, wire, owner->second + 4, *key);
      section = dns::name_rr_map::add(owner->first, std::move(r->first), std::move(section));
      off = r->second;
    }
    benchmark::DoNotOptimize(section);
  }
  st.SetItemsProcessed(st.iterations() * n_records);
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(wire.size()));
}
BENCHMARK(BM_rr_map_decode);

}  // namespace
