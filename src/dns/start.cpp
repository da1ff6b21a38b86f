#include "dns/start.hpp"

#include <mutex>

#include "dns/core.hpp"
#include "dns/rr/tsig.hpp"

namespace dns {

void start() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The log source first: nothing in the library may log before it exists.
    (void)log_src();
    // Then the TSIG algorithm names: the first look-up builds all five.
    (void)tsig::algorithm_to_name(tsig::algorithm::SHA1);
  });
}

}  // namespace dns
