// Writes the manual page kivrane.1 (roff) to standard output; the build runs
// it, so that the installed page is the text --help shows.
#include <cstdio>

#include "app/kivrane.hpp"

int main() {
  const std::string roff = dns_cli::manual::to_roff(kivrane::manual_page());
  return std::fwrite(roff.data(), 1, roff.size(), stdout) == roff.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
