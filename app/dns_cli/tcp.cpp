/*
 * Carries length-prefixed DNS messages over a blocking TCP connection. connect_tcp returns an
 * owning socket, which send_tcp and recv_tcp borrow for one message at a time, so the caller
 * decides when it closes. System failures become exceptions through fail, and both directions loop
 * until the whole frame has passed, because one send or recv may move only part of it.
 */
#include "app/dns_cli/tcp.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <utility>
#include <variant>

namespace dns_cli {

namespace {

// errno is read here, so nothing that may change it can come between the failing call and this
// one. The exception is built before unwinding closes any descriptor.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::system_category(), what); }

// Appends exactly n received bytes to out.  The buffer grows with what has
// arrived, not with the length the peer announced.
void recv_exact(int fd, std::string& out, std::size_t n) {
  char chunk[4096];
  std::size_t got = 0;
  while (got < n) {
    // Asking for no more than is still missing leaves the bytes of a following message in the
    // socket.
    std::size_t want = n - got < sizeof chunk ? n - got : sizeof chunk;
    ssize_t r = ::recv(fd, chunk, want, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("recv");
    }
    if (r == 0)
      throw std::system_error(std::make_error_code(std::errc::connection_aborted),
                              "recv: connection closed before the whole message arrived");
    out.append(chunk, static_cast<std::size_t>(r));
    got += static_cast<std::size_t>(r);
  }
}

}  // namespace

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
socket::socket(socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

socket& socket::operator=(socket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

socket::~socket() { close(); }

void socket::close() noexcept {
  // fd_ becomes -1 before the system call runs, which makes a second close or the destructor
  // harmless.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

socket connect_tcp(const base::ip::t& address, std::uint16_t port) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  int family = 0;
  if (const auto* a4 = std::get_if<base::ip::v4>(&address)) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(a4->to_int32());
    std::memcpy(&sa, &in, sizeof in);
    len = sizeof in;
    family = AF_INET;
  } else {
    const auto& a6 = std::get<base::ip::v6>(address);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    std::string octets = a6.to_octets();
    std::memcpy(in6.sin6_addr.s6_addr, octets.data(), 16);
    std::memcpy(&sa, &in6, sizeof in6);
    len = sizeof in6;
    family = AF_INET6;
  }
  // Wrapping the descriptor at once means that a failure in the steps below closes it during
  // unwinding.
  socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.is_open()) fail("socket");
  int on = 1;
  if (::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) fail("setsockopt");
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&sa), len) != 0) fail("connect");
  return s;
}

void send_tcp(const socket& s, std::string_view message) {
  if (message.size() > max_message_size)
    throw std::system_error(std::make_error_code(std::errc::message_size),
                            "send: a message of " + std::to_string(message.size()) +
                                " bytes is longer than 65535 and cannot be framed");
  std::string frame;
  frame.reserve(message.size() + 2);
  // The high byte goes first: a message of 300 bytes is preceded by 0x01 0x2c.
  frame.push_back(static_cast<char>(message.size() >> 8));
  frame.push_back(static_cast<char>(message.size() & 0xff));
  frame.append(message);
  std::size_t off = 0;
  while (off < frame.size()) {
    ssize_t r = ::send(s.fd(), frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("send");
    }
    off += static_cast<std::size_t>(r);
  }
}

std::string recv_tcp(const socket& s) {
  std::string len;
  recv_exact(s.fd(), len, 2);
  // The casts to unsigned char prevent sign extension where char is signed: bytes 0xff 0x00 must
  // give 65280. A length of zero is accepted and yields an empty message.
  std::size_t n = static_cast<std::size_t>(static_cast<unsigned char>(len[0])) << 8 |
                  static_cast<unsigned char>(len[1]);
  std::string msg;
  recv_exact(s.fd(), msg, n);
  return msg;
}

}  // namespace dns_cli
