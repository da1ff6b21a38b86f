// Whole-message decoding on arbitrary bytes: every input decodes or is
// refused with one error, and nothing throws; whatever decodes prints, and
// comes through the round trip of tests/support/round_trip.hpp (re-encoded
// for TCP within 65535 bytes, decoded again equal, RRSIGs with their covered
// sets' TTLs).  Until the round trip is enforced (round_trip::enforced) the
// check runs without stopping the run; then a failure is printed and ends it.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "dns/packet/decode.hpp"
#include "support/round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto r = dns::packet::decode(bytes);
  if (!r) return 0;
  fmt::memory_buffer o;
  dns::packet::pp(o, *r);
  if (!test_support::round_trip::enforced) {
    (void)test_support::round_trip::check(bytes);
    return 0;
  }
  const auto rt = test_support::round_trip::check(bytes);
  if (!rt.decoded) __builtin_trap();  // it decoded above
  if (rt.failed) {
    std::fprintf(stderr, "round trip: %s\n%s\n", rt.failed->cause.c_str(), rt.failed->detail.c_str());
    __builtin_trap();
  }
  return 0;
}
