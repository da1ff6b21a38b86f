// Whole-message decode and round trip over the peerbench corpus, timed the
// way the peer programs in ../shared/peerbench time libknot and ldns: per file
// one checked call, a warm-up, then ten equal time slices (the median slice
// and the fastest reported).  Heap allocations of a decode are counted by the
// global operator new of this program.
//
//   kivrane_peerbench -m decode|roundtrip -t SECS -w WARMUP -f KIND CORPUS_DIR
//
// Every library call is in decode_message and encode_message.
#include <fmt/core.h>
#include <getopt.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "dns/packet/decode.hpp"
#include "dns/packet/encode.hpp"
#include "dns/rr/tsig.hpp"

// ---- allocation counter ----------------------------------------------------

namespace {
std::uint64_t alloc_calls = 0;
std::uint64_t alloc_bytes = 0;

void* counted(std::size_t n, std::size_t align) {
  ++alloc_calls;
  alloc_bytes += n;
  if (n == 0) n = 1;
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                              : std::malloc(n);
  if (!p) throw std::bad_alloc{};
  return p;
}
}  // namespace

// The array and nothrow forms of libstdc++ forward to these.
void* operator new(std::size_t n) { return counted(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// ---- the message codec ----------------------------------------------------

// The whole message, every record typed and in its section's map; none on
// any decode error.
std::optional<dns::packet::t> decode_message(std::string_view wire) {
  auto m = dns::packet::decode(wire);
  if (!m) return std::nullopt;
  return std::move(*m);
}

// The message back to wire form for TCP (up to 65535 bytes, its EDNS data as
// it came) with compression; a TSIG record is appended as the signer appends
// it, ARCOUNT raised by one.  Empty when the message did not fit.
std::string encode_message(const dns::packet::t& m) {
  auto e = dns::packet::encode(dns::packet::proto::Tcp, m);
  if (e.bytes.size() < 12 || (static_cast<unsigned char>(e.bytes[2]) & 0x02) != 0) return {};
  if (m.tsig) {
    e.bytes += dns::tsig::encode_full(m.tsig->key_name, m.tsig->tsig);
    base::bytes::set_u16(e.bytes, 10, static_cast<std::uint16_t>(base::bytes::get_u16(e.bytes, 10) + 1));
  }
  return std::move(e.bytes);
}

// ---- the harness -------------------------------------------------------------

struct item {
  std::string kind, file, wire;
  int records;
};

std::optional<std::vector<item>> load_corpus(const std::string& dir) {
  std::ifstream mf(dir + "/manifest.tsv");
  if (!mf) return std::nullopt;
  std::vector<item> items;
  std::string line;
  std::getline(mf, line);  // header
  while (std::getline(mf, line)) {
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string cell; std::getline(ls, cell, '\t');) f.push_back(cell);
    if (f.size() < 8) continue;
    std::ifstream in(dir + "/" + f[1], std::ios::binary);
    if (!in) return std::nullopt;
    std::string wire{std::istreambuf_iterator<char>(in), {}};
    if (wire.size() != std::stoul(f[2])) return std::nullopt;  // a short read
    items.push_back({f[0], f[1], std::move(wire), std::stoi(f[7])});
  }
  return items;
}

volatile std::size_t sink;

// One operation on a message: 0 on success, else the rc printed.
int decode_op(const std::string& wire) {
  auto m = decode_message(wire);
  if (!m) return 1;
  sink = m->additional.size();
  return 0;
}

int roundtrip_op(const std::string& wire) {
  auto m = decode_message(wire);
  if (!m) return 1;
  auto out = encode_message(*m);
  if (out.empty()) return 2;
  sink = out.size();
  return 0;
}

double now_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct timing {
  std::uint64_t iters;
  double ns_median, ns_min;
};

// A warm-up doubling its batch, a batch calibrated to about 2 ms, then ten
// equal slices of the given seconds.
template <typename Op>
timing run_timed(Op op, double seconds, double warmup) {
  std::uint64_t batch = 1;
  for (const double t0 = now_s();;) {
    for (std::uint64_t i = 0; i < batch; ++i) op();
    if (now_s() - t0 >= warmup) break;
    if (batch < (1u << 20)) batch *= 2;
  }
  const double tb0 = now_s();
  for (std::uint64_t i = 0; i < batch; ++i) op();
  const double per = (now_s() - tb0) / static_cast<double>(batch);
  batch = per > 0 ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(0.002 / per)) : 1000;
  constexpr int slices = 10;
  std::array<double, slices> ns{};
  std::uint64_t iters = 0;
  for (auto& slice : ns) {
    std::uint64_t n = 0;
    const double start = now_s();
    double end = start;
    do {
      for (std::uint64_t i = 0; i < batch; ++i) op();
      n += batch;
      end = now_s();
    } while (end - start < seconds / slices);
    slice = (end - start) * 1e9 / static_cast<double>(n);
    iters += n;
  }
  std::sort(ns.begin(), ns.end());
  return {iters, (ns[slices / 2 - 1] + ns[slices / 2]) / 2, ns[0]};
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "decode", kind;
  double seconds = 2.0, warmup = 0.3;
  for (int c; (c = getopt(argc, argv, "m:t:w:f:")) != -1;) {
    switch (c) {
      case 'm': mode = optarg; break;
      case 't': seconds = std::atof(optarg); break;
      case 'w': warmup = std::atof(optarg); break;
      case 'f': kind = optarg; break;
      default: return 2;
    }
  }
  if (optind >= argc || (mode != "decode" && mode != "roundtrip")) {
    fmt::print(stderr, "usage: {} -m decode|roundtrip [-t SECS] [-w WARMUP] [-f KIND] CORPUS_DIR\n", argv[0]);
    return 2;
  }
  auto items = load_corpus(argv[optind]);
  if (!items) {
    fmt::print(stderr, "cannot read the corpus in {}\n", argv[optind]);
    return 1;
  }
  const bool decode = mode == "decode";
  int errors = 0;
  for (const auto& it : *items) {
    if (it.kind.find(kind) == std::string::npos) continue;
    auto op = [&] { return decode ? decode_op(it.wire) : roundtrip_op(it.wire); };
    int rc = op();
    // A round trip must also give a message that decodes again.
    if (rc == 0 && !decode && !decode_message(encode_message(*decode_message(it.wire)))) rc = 3;
    if (rc != 0) {
      fmt::print("ERROR kivrane {} {} {} rc={}\n", mode, it.kind, it.file, rc);
      ++errors;
      continue;
    }
    if (decode) {
      constexpr int n = 200;
      const auto c0 = alloc_calls, b0 = alloc_bytes;
      for (int k = 0; k < n; ++k) op();
      fmt::print("ALLOC kivrane decode {} {} {:.1f} {:.0f}\n", it.kind, it.file,
                 static_cast<double>(alloc_calls - c0) / n, static_cast<double>(alloc_bytes - b0) / n);
    }
    const auto t = run_timed(op, seconds, warmup);
    fmt::print("RESULT kivrane {} {} {} {} {} {} {:.1f} {:.1f}\n", mode, it.kind, it.file, it.wire.size(),
               it.records, t.iters, t.ns_median, t.ns_min);
    std::fflush(stdout);
  }
  return errors ? 1 : 0;
}
