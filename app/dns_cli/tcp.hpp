// DNS over TCP (RFC 1035 section 4.2.2): each message preceded by its length
// as two big-endian bytes.  All calls block; there are no time-outs.
// Failures are thrown as std::system_error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ip.hpp"

namespace dns_cli {

// Owns a socket descriptor; closes it when destroyed.
class socket {
 public:
  socket() = default;
  explicit socket(int fd) noexcept : fd_(fd) {}
  socket(socket&& o) noexcept;
  socket& operator=(socket&& o) noexcept;
  socket(const socket&) = delete;
  socket& operator=(const socket&) = delete;
  ~socket();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes the descriptor now; a failure of close itself is ignored.
  void close() noexcept;

 private:
  int fd_ = -1;
};

inline constexpr std::size_t max_message_size = 65535;

// A stream socket of the address's family with SO_REUSEADDR, connected to
// (address, port).
[[nodiscard]] socket connect_tcp(const base::ip::t& address, std::uint16_t port);

// Sends the length and the message, however the system splits the writes.
// Never raises SIGPIPE: a peer that has gone away is an EPIPE failure.  A
// message longer than max_message_size is refused with EMSGSIZE before
// anything is sent.
void send_tcp(const socket& s, std::string_view message);

// Receives one framed message.  A peer that closes the connection before the
// frame is complete is a failure with std::errc::connection_aborted.
[[nodiscard]] std::string recv_tcp(const socket& s);

}  // namespace dns_cli
