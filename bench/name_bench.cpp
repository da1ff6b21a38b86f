// Name decode and encode throughput.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dns/wire/name.hpp"

namespace {

// Builds 64 distinct names that share eight "subN" parents and one common suffix, giving the
// encoder repeated endings to work with. A name that failed to parse would make value() throw.
std::vector<dns::name::t> sample_names() {
  std::vector<dns::name::t> v;
  for (int i = 0; i < 64; ++i)
    v.push_back(base::domain_name::of_string("host" + std::to_string(i) + ".sub" +
                                            std::to_string(i % 8) + ".zone.example.test")
                    .value());
  return v;
}

void BM_name_encode(benchmark::State& st) {
  auto names = sample_names();
  std::string buf(4096, '\0');
  for (auto _ : st) {
    // A new map for each iteration, so that no pass starts with what an earlier one recorded and
    // all do the same work.
    dns::name::name_offset_map m;
    int off = 12;
    for (const auto& n : names) off = dns::name::encode(n, m, buf, off);
    benchmark::DoNotOptimize(off);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_name_encode);

void BM_name_decode(benchmark::State& st) {
  auto names = sample_names();
  std::string buf(4096, '\0');
  dns::name::name_offset_map m;
  int end = 12;
  // Encoding happens once, outside the timed loop. Names lie back to back from offset 12, and
  // decoding must start there too.
  for (const auto& n : names) end = dns::name::encode(n, m, buf, end);
  buf.resize(static_cast<std::size_t>(end));
  for (auto _ : st) {
    dns::name::offset_map om;
    int off = 12;
    while (off < end) {
      auto r = dns::name::decode(om, buf, off);
      // The second member of the result is where the next name starts; the loop ends once it
      // reaches the end of the encoded data.
      off = r->second;
    }
    benchmark::DoNotOptimize(off);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(names.size()));
  // The 12 bytes before the first name are not decoded and so are not counted.
  st.SetBytesProcessed(st.iterations() * (end - 12));
}
BENCHMARK(BM_name_decode);

}  // namespace
