// The tool's reply path on arbitrary bytes from the server's TCP stream,
// after it sent its signed update: one length-framed message is read
// (dns_cli::recv_tcp over a socket pair), verified against the request's MAC
// (dns_tsig::decode_and_verify), matched to the request
// (reply_matches_request) and its outcome printed as the tool prints it.
//   - Framing: the read gives exactly the announced number of bytes after
//     the 2-byte length, or fails when the stream ends before them.
//   - As received: a message that verifies is chained to the request — it
//     does not verify without the request's MAC, nor with another.
//   - Signed here with the key and chained to the request's MAC (when it
//     decodes, carries no TSIG record and ends with its last record): it verifies and comes back as
//     decoded, and matches the request exactly when it is a reply with the
//     request's id, operation and question, failing on the first of these.
// No printed text holds the key's text unless the input held it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "app/kivrane.hpp"
#include "app/dns_cli/tcp.hpp"
#include "base/domain_name.hpp"
#include "base/ip.hpp"
#include "base/pretty.hpp"
#include "dns/core.hpp"
#include "dns/packet/decode.hpp"
#include "dns/packet/reply.hpp"
#include "dns/rr/dnskey.hpp"
#include "support/walk.hpp"
#include "tsig/dns_tsig.hpp"
#include "fuzz_support.hpp"

namespace {

namespace p = dns::packet;
namespace rm = dns::rr_map;

constexpr std::string_view secret_text = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

using fuzz_support::check;

struct fixture {
  dns::name::t key_name;
  dns::dnskey::t key;
  base::ptime::t now;
  p::t request;
  std::string request_mac;
};

using fuzz_support::name;

// The update the tool sends for host.example.org, id 0x1234, signed at now.
const fixture& fix() {
  static const fixture f = [] {
    fixture x;
    auto nk = dns::dnskey::name_key_of_string("mykey._update.example.org:SHA256:" + std::string(secret_text));
    check(nk.has_value());
    x.key_name = nk->first;
    x.key = nk->second;
    auto now = dns::of_int64(1700000000);
    check(now.has_value());
    x.now = *now;
    x.request = kivrane::create_update(name("example.org"), name("host.example.org"),
                                          *base::ip::v4::of_string("192.0.2.1"), {0x34, 0x12});
    auto s = dns_tsig::encode_and_sign(x.request, x.now, x.key, x.key_name, {.proto = p::proto::Tcp, .mac = std::nullopt});
    check(s.has_value());
    x.request_mac = s->mac;
    return x;
  }();
  return f;
}

void no_key_text(const std::string& text, std::string_view input) {
  check(text.find(secret_text) == std::string::npos || input.find(secret_text) != std::string_view::npos);
}

// The texts the tool ends with for what it received.
void client(std::string_view answer, std::string_view input) {
  const fixture& f = fix();
  auto got = dns_tsig::decode_and_verify(f.now, f.key, f.key_name, answer, f.request_mac);
  if (!got) {
    no_key_text(fmt::format("nsupdate error {}", base::pretty::with(dns_tsig::pp_e, got.error())), input);
    return;
  }
  // Chained: the same bytes do not verify as the start of an exchange, nor
  // after another MAC.
  check(!dns_tsig::decode_and_verify(f.now, f.key, f.key_name, answer));
  std::string other = f.request_mac;
  other[0] = static_cast<char>(other[0] ^ 1);
  check(!dns_tsig::decode_and_verify(f.now, f.key, f.key_name, answer, other));
  auto reply = p::reply_matches_request(f.request, got->message);
  if (!reply)
    no_key_text(fmt::format("nsupdate error {} (reply {} does not match request {})",
                            base::pretty::with(p::pp_mismatch, reply.error()), got->message, f.request),
                input);
  else if (!std::holds_alternative<p::Update_ack>(*reply))
    no_key_text(fmt::format("nsupdate expected update ack, received {}", base::pretty::with(p::pp_reply, *reply)), input);
}

// The answer signed with the key, chained to the request's MAC, as a server
// signs what it wrote: only bytes that end with their last record.
void signed_here(std::string_view answer, std::string_view input) {
  const fixture& f = fix();
  auto m = p::decode(answer);
  if (!m || m->tsig) return;
  const auto w = test_support::walk::walk(answer);
  if (w.error || w.end != static_cast<int>(answer.size())) return;
  auto v = dns::tsig::tsig(dns::tsig::algorithm::SHA256, f.now, {.original_id = m->header.id});
  check(v.has_value());
  auto s = dns_tsig::sign(f.request_mac, std::nullopt, f.key_name, *v, f.key, *m, answer);
  if (!s) return;  // ARCOUNT already 65535
  auto got = dns_tsig::decode_and_verify(f.now, f.key, f.key_name, s->bytes, f.request_mac);
  check(got.has_value() && got->mac == s->mac);
  p::t back = got->message;
  back.tsig.reset();
  check(p::equal(back, *m));

  auto reply = p::reply_matches_request(f.request, got->message);
  const auto received = p::to_reply(m->data);
  if (!received) check(!reply && std::holds_alternative<p::Not_a_reply>(reply.error()));
  else if (m->header.id != f.request.header.id) check(!reply && std::holds_alternative<p::Id_mismatch>(reply.error()));
  else if (p::opcode_data(m->data) != dns::opcode::t::Update)
    check(!reply && std::holds_alternative<p::Operation_mismatch>(reply.error()));
  else if (!(m->question.name == f.request.question.name) ||
           p::question::compare(m->question, p::question::create(m->question.name, rm::Soa)) != 0)
    check(!reply && std::holds_alternative<p::Question_mismatch>(reply.error()));
  else check(reply && p::equal_reply(*reply, *received));
  client(s->bytes, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // One frame at most is read; what follows it stays unread, as the tool
  // reads nothing more.
  const std::string_view stream = input.substr(0, 2 + 65535);
  int fds[2];
  check(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  int buffer = 1 << 18;
  check(setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) == 0);
  for (std::size_t sent = 0; sent < stream.size();) {
    const ssize_t n = ::send(fds[0], stream.data() + sent, stream.size() - sent, 0);
    check(n > 0);
    sent += static_cast<std::size_t>(n);
  }
  check(::shutdown(fds[0], SHUT_WR) == 0);
  dns_cli::socket writer(fds[0]);
  dns_cli::socket reader(fds[1]);

  const std::optional<std::size_t> announced =
      stream.size() >= 2 ? std::optional<std::size_t>(static_cast<std::uint8_t>(stream[0]) << 8 |
                                                      static_cast<std::uint8_t>(stream[1]))
                         : std::nullopt;
  const bool whole = announced && stream.size() - 2 >= *announced;
  std::string answer;
  try {
    answer = dns_cli::recv_tcp(reader);
  } catch (const std::system_error&) {
    check(!whole);
    return 0;
  }
  check(whole && answer == stream.substr(2, *announced));

  client(answer, input);
  signed_here(answer, input);
  return 0;
}
