/*
 * Runs the dns_cli TCP client against a real loopback server and checks its framing: a two-byte
 * length, high byte first, then that many bytes. A typical test creates a loopback_server, gives
 * serve() a handler for one connection and connects from its own thread. Handlers write to the
 * test's locals by reference, so join() has to come before those are read. Failures are expected
 * as std::system_error and compared with portable error conditions.
 */
#include "app/dns_cli/tcp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A listening loopback socket on a free port; serve() accepts one connection
// in a thread and runs the handler on it.
class loopback_server {
 public:
  // The port in sa stays zero, so the kernel picks a free one, and getsockname then reads it back.
  // The socket already listens when the constructor returns, so a client can connect before the
  // server thread reaches accept.
  explicit loopback_server(int family = AF_INET) : family_(family) {
    listener_ = dns_cli::socket(::socket(family, SOCK_STREAM, 0));
    if (!listener_.is_open()) throw std::system_error(errno, std::system_category(), "socket");
    sockaddr_storage sa{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&sa);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      len = sizeof *in6;
    }
    // The chain stops at the first call that fails, so errno belongs to that call.
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(listener_.fd(), 1) != 0 ||
        ::getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      throw std::system_error(errno, std::system_category(), "bind/listen");
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&sa)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port);
  }
  // Destroying a std::thread that is still joinable ends the process. The join waits for accept
  // and the handler, so a test that calls serve() must also connect.
  ~loopback_server() {
    if (thread_.joinable()) thread_.join();
  }
  // The server thread uses this object through its address, so it must not be copied.
  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  std::uint16_t port() const { return port_; }
  base::ip::t address() const {
    return family_ == AF_INET ? base::ip::t{*base::ip::v4::of_string("127.0.0.1")}
                              : base::ip::t{*base::ip::v6::of_string("::1")};
  }

  // Call join() before serving again, as assigning over a joinable thread ends the process. The
  // accepted socket closes when the handler returns, which the client sees as the end of the
  // stream.
  void serve(std::function<void(int fd)> handler) {
    thread_ = std::thread([this, h = std::move(handler)] {
      dns_cli::socket c(::accept(listener_.fd(), nullptr, nullptr));
      if (c.is_open()) h(c.fd());
    });
  }
  void join() { thread_.join(); }

 private:
  int family_;
  dns_cli::socket listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Everything the peer sends until it closes.
std::string read_all(int fd) {
  std::string r;
  char buf[1024];
  // Zero and negative results both end the loop, so an error looks like a close here. The client
  // has to close its side, or the read keeps waiting.
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) r.append(buf, static_cast<std::size_t>(n));
  return r;
}

// Sends b in pieces of 1, 2, 3, ... 7 bytes, each its own segment.
void send_in_pieces(int fd, std::string_view b) {
  // Without TCP_NODELAY the kernel may hold small pieces back and merge them, and the receiver
  // would meet fewer partial reads.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::size_t off = 0;
  // k runs from 1 to 7 and wraps, since 7 % 7 + 1 is 1. The first piece is one byte, so even the
  // two length bytes are sent apart.
  for (std::size_t k = 1; off < b.size(); k = k % 7 + 1) {
    std::size_t n = std::min(k, b.size() - off);
    ASSERT_EQ(::send(fd, b.data() + off, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
    off += n;
  }
}

// i * 7 repeats every 256 bytes as a char, and i / 256 shifts each block by one: byte 0 is 0, byte
// 256 is 1. Lost or swapped blocks therefore show up.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 256);
  return s;
}

TEST(DnsCliTcp, SendWritesLengthThenMessage) {
  // The smallest and largest lengths that two bytes can hold, and one that needs both of them: 300
  // is 1 * 256 + 44, sent as 01 2c.
  for (std::size_t n : {std::size_t{0}, std::size_t{300}, std::size_t{65535}}) {
    SCOPED_TRACE(n);
    loopback_server srv;
    std::string got;
    srv.serve([&](int fd) { got = read_all(fd); });
    const std::string msg = pattern(n);
    {
      auto s = dns_cli::connect_tcp(srv.address(), srv.port());
      dns_cli::send_tcp(s, msg);
    }  // closed here: the server's read ends
    srv.join();
    std::string want;
    want.push_back(static_cast<char>(n >> 8));
    want.push_back(static_cast<char>(n & 0xff));
    want += msg;
    EXPECT_EQ(got, want);
    if (n == 300) {
      EXPECT_EQ(got.substr(0, 2), std::string("\x01\x2c", 2));
    }
  }
}

TEST(DnsCliTcp, OverlongMessageRefusedBeforeSending) {
  loopback_server srv;
  // The start value differs from an empty read, so the final check also shows that the handler
  // ran.
  std::string got = "unset";
  srv.serve([&](int fd) { got = read_all(fd); });
  {
    auto s = dns_cli::connect_tcp(srv.address(), srv.port());
    try {
      // One more than the length field can hold; cut to 16 bits it would announce an empty
      // message.
      dns_cli::send_tcp(s, std::string(65536, 'x'));
      ADD_FAILURE() << "sent";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::message_size);
    }
  }
  srv.join();
  EXPECT_EQ(got, "");
}

TEST(DnsCliTcp, ReceivesWholeFrames) {
  // Frames contain zero bytes, hence the explicit lengths. The literals are split before "abc"
  // because a, b and c are hex digits and would be taken into the \x escape. In the last case more
  // bytes follow than the length announces, and just the 300 may be returned.
  struct {
    std::string frame;
    bool pieces;
    std::string want;
  } cases[] = {
      {std::string("\x00\x00", 2), false, ""},
      {std::string("\x00\x03" "abc", 5), false, "abc"},
      {std::string("\x9c\x40", 2) + pattern(40000), false, pattern(40000)},  // unsigned length
      {std::string("\x9c\x40", 2) + pattern(40000), true, pattern(40000)},
      {std::string("\x01\x2c", 2) + pattern(300) + "trailing", true, pattern(300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.size());
    loopback_server srv;
    srv.serve([&](int fd) {
      if (c.pieces)
        send_in_pieces(fd, c.frame);
      else
        ASSERT_EQ(::send(fd, c.frame.data(), c.frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.frame.size()));
    });
    auto s = dns_cli::connect_tcp(srv.address(), srv.port());
    EXPECT_EQ(dns_cli::recv_tcp(s), c.want);
    srv.join();
  }
}

// The peer closes before any byte, within the length, right after it, and within the body, where
// 16 bytes are announced and 5 arrive. None of these may come back as a short or empty message.
TEST(DnsCliTcp, PeerClosingEarlyIsAFailure) {
  for (std::string sent : {std::string(), std::string("\x00", 1), std::string("\x00\x10", 2),
                           std::string("\x00\x10" "short", 7)}) {
    SCOPED_TRACE(sent.size());
    loopback_server srv;
    srv.serve([&](int fd) { ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL); });
    auto s = dns_cli::connect_tcp(srv.address(), srv.port());
    try {
      (void)dns_cli::recv_tcp(s);
      ADD_FAILURE() << "no failure";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::connection_aborted);
    }
    srv.join();
  }
}

TEST(DnsCliTcp, PeerResetIsAFailureNotSigpipe) {
  loopback_server srv;
  srv.serve([](int fd) {
    linger l{1, 0};  // close with a reset
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  });
  auto s = dns_cli::connect_tcp(srv.address(), srv.port());
  // Waits until the handler's socket is closed, so the reset is triggered before the first send.
  srv.join();
  // The first send after the reset fails with ECONNRESET; later ones meet a
  // broken pipe, whose signal would end this process without MSG_NOSIGNAL.
  const std::string msg(1000, 'x');
  std::vector<std::error_code> failures;
  // A send can succeed before the reset is noticed, so the loop tries repeatedly and stops at the
  // second failure, with a limit in case none comes.
  for (int i = 0; i < 1000 && failures.size() < 2; ++i) {
    try {
      dns_cli::send_tcp(s, msg);
    } catch (const std::system_error& e) {
      failures.push_back(e.code());
    }
  }
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1], std::errc::broken_pipe);
}

TEST(DnsCliTcp, ConnectFailures) {
  std::uint16_t port;
  {
    // Takes a port the kernel has just found free and closes its listener again, so the connection
    // attempt meets a port without one.
    loopback_server closed;
    port = closed.port();
  }  // nothing listens there any more
  try {
    (void)dns_cli::connect_tcp(*base::ip::of_string("127.0.0.1"), port);
    ADD_FAILURE() << "connected";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::connection_refused);
  }
}

TEST(DnsCliTcp, Ipv6Loopback) {
  loopback_server srv(AF_INET6);
  std::string got;
  srv.serve([&](int fd) {
    got = read_all(fd);
  });
  {
    auto s = dns_cli::connect_tcp(srv.address(), srv.port());
    dns_cli::send_tcp(s, "abc");
  }
  srv.join();
  EXPECT_EQ(got, std::string("\x00\x03" "abc", 5));
}

TEST(DnsCliTcp, SocketOwnsItsDescriptor) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  dns_cli::socket peer(fds[1]);
  {
    dns_cli::socket a(fds[0]);
    // The move has to leave a empty. Otherwise both destructors would close the same descriptor
    // number, which may belong to something else by then.
    dns_cli::socket b(std::move(a));
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.fd(), fds[0]);
  }  // b closes fds[0]: the peer reads the end of the stream
  char c;
  // A result of 0 is the end of the stream, possible only once fds[0] is closed; with it still
  // open this call would block.
  EXPECT_EQ(::recv(peer.fd(), &c, 1, 0), 0);
}

}  // namespace
