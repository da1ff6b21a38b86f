// kivrane: replaces every A record of one host by a single new address with a
// TSIG-signed dynamic update (RFC 2136) sent over TCP, and checks the signed
// answer.
//
//     kivrane SERVERIP KEY HOSTNAME IP [--port N] [-v|-q] [--color WHEN]
//
// Exit statuses: 0 on success (and after --help or --version), 124 for a
// command-line error or a failure the run reports as an error text, 125 for
// a failure that escapes the run (network and operating-system failures).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/dns_cli/convert.hpp"
#include "app/dns_cli/manual.hpp"
#include "base/domain_name.hpp"
#include "base/ip.hpp"
#include "base/msg.hpp"
#include "base/ptime.hpp"
#include "dns/dns.hpp"

namespace kivrane {

inline constexpr int exit_ok = 0;
inline constexpr int exit_cli = 124;       // command-line errors and failures reported as text
inline constexpr int exit_internal = 125;  // failures that escape the run

// Dotted-quad text only; error "failed to parse IP address: " and the
// address parser's message.
[[nodiscard]] std::expected<base::ip::v4, base::Msg> parse_ipv4(std::string_view text);
void pp_ipv4(base::pretty::out& o, const base::ip::v4& a);
inline constexpr dns_cli::converter<base::ip::v4> ipv4_c{parse_ipv4, pp_ipv4};

// The TTL of the A record the update adds; the first log line states it.
inline constexpr std::int32_t update_ttl = 60;

// The update: id from the two random bytes read little-endian, no flags, the
// question (zone, SOA), no prerequisites, and for host the updates
// [remove the A set; add the A set {address} with TTL update_ttl].
dns::packet::t create_update(const base::domain_name::t& zone, const base::domain_name::t& host,
                             const base::ip::v4& address, std::array<std::uint8_t, 2> random);

// The converted command line.
struct args {
  base::ip::t server;
  std::uint16_t port = 53;
  dns_cli::key_triple key;
  base::domain_name::t host;
  base::ip::v4 address;
};

// One run: logs what it does, builds and signs the update, sends it over one
// TCP connection, verifies and matches the answer.  Two random bytes from
// getentropy and one reading of the wall clock feed the library.  An error
// text for failures the run reports; network and system failures are thrown
// (std::system_error).
[[nodiscard]] std::expected<void, std::string> jump(const args& a);

// The manual: NAME, SYNOPSIS, DESCRIPTION, ARGUMENTS, OPTIONS (their texts
// read from the declared command line), EXIT STATUS, EXAMPLES, SECURITY.
// --help shows it as text without DESCRIPTION, EXAMPLES and SECURITY;
// kivrane.1 is its roff form.
dns_cli::manual::page manual_page();

// The whole command: parses argv, prints help, version or errors, runs jump,
// and returns the exit status.
int cmd(int argc, char** argv);

}  // namespace kivrane
