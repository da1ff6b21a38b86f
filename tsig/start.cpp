/*
 * Runs the module's start-up once; concurrent callers block until it finishes.
 */
#include "tsig/start.hpp"

#include <mutex>

#include "dns/start.hpp"
#include "tsig/dns_tsig.hpp"

namespace dns_tsig {

void start() {
  static std::once_flag once;
  // If this throws, the next call retries.
  std::call_once(once, [] {
    dns::start();
    (void)log_src();
  });
}

}  // namespace dns_tsig
