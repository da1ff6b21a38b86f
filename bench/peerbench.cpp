// Whole-message decode and round trip over the peerbench corpus, timed the
// way the peer programs in ../shared/peerbench time libknot and ldns: per file
// one checked call, a warm-up, then ten equal time slices (the median slice
// and the fastest reported).  Heap allocations of a decode are counted by the
// global operator new of this program.
//
//   kivrane_peerbench -m decode|roundtrip -t SECS -w WARMUP -f KIND CORPUS_DIR
//
// The message walk lives in decode_message and encode_message until the
// message codec exists; every library call is in those two functions.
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
#include <tuple>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "dns/name_rr_map.hpp"
#include "dns/rr/edns.hpp"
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

// ---- the message walk ------------------------------------------------------

struct question {
  dns::name::t name;
  int type;
  int class_;
};

struct walked {
  std::uint16_t id, flags;
  int qdcount, ancount, nscount, arcount;
  std::optional<question> q;
  std::array<dns::name_rr_map::t, 3> sections;  // answer, authority, additional
  std::optional<dns::edns::t> edns;
  std::optional<std::pair<dns::name::t, dns::tsig::t>> tsig;  // key name, data
  // Update deletions without data (class ANY or NONE, RDLENGTH 0): owner, type, class.
  std::vector<std::tuple<dns::name::t, int, int>> deletions;
};

// Header, question, then every record of the three sections through one
// offset map; none on any decode error, an OPT record that is not the only
// one, a record after the TSIG record, or bytes after the last record.
std::optional<walked> decode_message(std::string_view wire) {
  namespace bytes = base::bytes;
  try {
    walked w{};
    w.id = bytes::get_u16(wire, 0);
    w.flags = bytes::get_u16(wire, 2);
    w.qdcount = bytes::get_u16(wire, 4);
    w.ancount = bytes::get_u16(wire, 6);
    w.nscount = bytes::get_u16(wire, 8);
    w.arcount = bytes::get_u16(wire, 10);
    if (w.qdcount > 1) return std::nullopt;
    dns::name::offset_map map;
    int off = 12;
    if (w.qdcount == 1) {
      auto n = dns::name::decode(map, wire, off);
      if (!n) return std::nullopt;
      w.q = question{std::move(n->first), bytes::get_u16(wire, n->second), bytes::get_u16(wire, n->second + 2)};
      off = n->second + 4;
    }
    const std::array<int, 3> counts{w.ancount, w.nscount, w.arcount};
    for (std::size_t s = 0; s < 3; ++s) {
      for (int i = 0; i < counts[s]; ++i) {
        if (w.tsig) return std::nullopt;
        auto owner = dns::name::decode(map, wire, off);
        if (!owner) return std::nullopt;
        const int type = bytes::get_u16(wire, owner->second);
        const int ttl_off = owner->second + 4;  // after type and class
        if (type == dns::edns::opt_type) {
          auto r = dns::edns::decode_exn(wire, off);
          if (!r || w.edns) return std::nullopt;
          w.edns = std::move(r->first);
          off = r->second;
        } else if (type == dns::tsig::tsig_type) {
          auto r = dns::tsig::decode_exn(map, wire, ttl_off);
          if (!r) return std::nullopt;
          w.tsig = std::pair{std::move(owner->first), std::move(r->first)};
          off = r->second;
        } else if (const int cls = bytes::get_u16(wire, owner->second + 2);
                   (cls == 255 || cls == 254) && bytes::get_u16(wire, ttl_off + 4) == 0) {
          // An update's "delete" item has no record data.
          w.deletions.emplace_back(std::move(owner->first), type, cls);
          off = ttl_off + 6;
        } else {
          auto key = dns::rr_map::of_int(type, owner->second);
          if (!key) return std::nullopt;
          auto r = dns::rr_map::decode(map, wire, ttl_off, *key);
          if (!r) return std::nullopt;
          dns::name_rr_map::add_to(w.sections[s], owner->first, std::move(r->first));
          off = r->second;
        }
      }
    }
    if (off != static_cast<int>(wire.size())) return std::nullopt;
    return w;
  } catch (const base::bytes::out_of_range&) {
    return std::nullopt;  // the message ends inside a header, question or record frame
  }
}

// The walked message back to wire form with compression, record sets in name
// order, the OPT and TSIG records last; empty when it does not fit 65535 bytes.
std::string encode_message(const walked& w) {
  namespace bytes = base::bytes;
  std::string buf;
  // Every byte up to the returned size is written, so none is zeroed first.
  buf.resize_and_overwrite(65535, [](char*, std::size_t n) { return n; });
  dns::name::name_offset_map map;
  try {
    bytes::set_u16(buf, 0, w.id);
    bytes::set_u16(buf, 2, w.flags);
    int off = 12;
    if (w.q) {
      off = dns::name::encode(w.q->name, map, buf, off);
      bytes::set_u16(buf, off, static_cast<std::uint16_t>(w.q->type));
      bytes::set_u16(buf, off + 2, static_cast<std::uint16_t>(w.q->class_));
      off += 4;
    }
    std::array<int, 3> counts{};
    for (std::size_t s = 0; s < 3; ++s) {
      for (const auto& [owner, rrs] : w.sections[s]) {
        for (const auto& b : rrs.bindings()) {
          auto [end, n] = dns::rr_map::encode(owner, b, map, buf, off);
          off = end;
          counts[s] += n;
        }
      }
      if (s != 1) continue;
      for (const auto& [owner, type, cls] : w.deletions) {
        off = dns::name::encode(owner, map, buf, off);
        bytes::set_u16(buf, off, static_cast<std::uint16_t>(type));
        bytes::set_u16(buf, off + 2, static_cast<std::uint16_t>(cls));
        bytes::set_u32(buf, off + 4, 0);
        bytes::set_u16(buf, off + 8, 0);
        off += 10;
        ++counts[s];
      }
    }
    if (w.edns) {
      off = dns::edns::encode(*w.edns, buf, off);
      ++counts[2];
    }
    if (w.tsig) {
      constexpr int class_any = 255;
      off = dns::rr_map::encode_ntc(w.tsig->first, dns::rr_map::Tsig{}, class_any, map, buf, off);
      bytes::set_u32(buf, off, 0);  // TTL
      const int end = dns::tsig::encode(w.tsig->second, map, buf, off + 6);
      bytes::set_u16(buf, off + 4, static_cast<std::uint16_t>(end - off - 6));
      off = end;
      ++counts[2];
    }
    bytes::set_u16(buf, 4, w.q ? 1 : 0);
    for (std::size_t s = 0; s < 3; ++s) bytes::set_u16(buf, 6 + 2 * static_cast<int>(s), static_cast<std::uint16_t>(counts[s]));
    buf.resize(static_cast<std::size_t>(off));
    return buf;
  } catch (const base::bytes::out_of_range&) {
    return {};
  }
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
  auto w = decode_message(wire);
  if (!w) return 1;
  sink = w->sections[0].size();
  return 0;
}

int roundtrip_op(const std::string& wire) {
  auto w = decode_message(wire);
  if (!w) return 1;
  auto out = encode_message(*w);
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
