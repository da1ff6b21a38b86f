// Whole-message decoding on arbitrary bytes: every input decodes or is
// refused with one error, and nothing throws; whatever decodes prints, and
// its encoding for TCP comes through the round trip of
// tests/support/round_trip.hpp (decoded again equal, written again within
// 65535 bytes, RRSIGs with their covered sets' TTLs at most their original
// TTLs).  The round trip starts from our own encoding because the answer
// writer leaves out, by design, records off the question's chain that
// arbitrary input holds; the corpus test holds real messages to it from
// their received bytes.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "dns/packet/decode.hpp"
#include "dns/packet/encode.hpp"
#include "support/round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto r = dns::packet::decode(bytes);
  if (!r) return 0;
  fmt::memory_buffer o;
  dns::packet::pp(o, *r);
  r->tsig.reset();  // only the signer writes it
  const auto own = dns::packet::encode(dns::packet::proto::Tcp, *r);
  const auto rt = test_support::round_trip::check(own.bytes);
  if (!rt.decoded) {
    std::fprintf(stderr, "round trip: our own encoding does not decode (%zu bytes)\n", own.bytes.size());
    __builtin_trap();
  }
  if (rt.failed) {
    std::fprintf(stderr, "round trip: %s\n%s\n", rt.failed->cause.c_str(), rt.failed->detail.c_str());
    __builtin_trap();
  }
  return 0;
}
