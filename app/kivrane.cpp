#include "app/kivrane.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/dns_cli/log_setup.hpp"
#include "app/dns_cli/tcp.hpp"
#include "base/log.hpp"
#include "dns/dns.hpp"
#include "tsig/dns_tsig.hpp"
#include "tsig/start.hpp"

#ifndef KIVRANE_VERSION
#define KIVRANE_VERSION "unknown"
#endif

namespace kivrane {

namespace dn = base::domain_name;
namespace rm = dns::rr_map;
namespace pk = dns::packet;

std::expected<base::ip::v4, base::Msg> parse_ipv4(std::string_view text) {
  auto r = base::ip::v4::of_string(text);
  if (!r) return std::unexpected(base::Msg{"failed to parse IP address: " + r.error().text});
  return *r;
}

void pp_ipv4(base::pretty::out& o, const base::ip::v4& a) { base::ip::pp(o, a); }

pk::t create_update(const dn::t& zone, const dn::t& host, const base::ip::v4& address,
                    std::array<std::uint8_t, 2> random) {
  const auto id = static_cast<std::uint16_t>(random[0] | (random[1] << 8));
  pk::update::t u = pk::update::empty();
  pk::update::add_to_list(u.updates, host, pk::update::Remove{rm::k(rm::A)});
  rm::Ipv4_set addrs;
  addrs.insert(address);
  pk::update::add_to_list(u.updates, host, pk::update::Add{rm::make_b(rm::A, rm::value_t<rm::kind::A>{update_ttl, addrs})});
  return pk::create(pk::header::t{id, {}}, pk::question::create(zone, rm::Soa), pk::Update{std::move(u)});
}

namespace {

// Two bytes of operating-system entropy.
std::array<std::uint8_t, 2> entropy() {
  std::array<std::uint8_t, 2> b{};
  if (getentropy(b.data(), b.size()) != 0) throw std::system_error(errno, std::generic_category(), "getentropy");
  return b;
}

base::ptime::t wall_now() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) throw std::system_error(errno, std::generic_category(), "clock_gettime");
  const std::int64_t s = ts.tv_sec;
  const std::int64_t days = s >= 0 ? s / 86'400 : -((-s + 86'399) / 86'400);
  const std::int64_t ps = (s - days * 86'400) * base::ptime::ps_per_s + std::int64_t{ts.tv_nsec} * 1000;
  auto sp = base::ptime::span::of_d_ps(days, ps);
  std::optional<base::ptime::t> t = sp ? base::ptime::t::of_span(*sp) : std::nullopt;
  if (!t) throw std::system_error(std::make_error_code(std::errc::value_too_large), "wall clock out of range");
  return *t;
}

}  // namespace

std::expected<void, std::string> jump(const args& a) {
  const auto random = entropy();
  const base::ptime::t now = wall_now();
  const auto& app = base::log::default_source();
  const auto& [key_name, zone, key] = a.key;

  base::log::app(app, "updating to {}:{} zone {} A {} {} {}", base::ip::to_string(a.server), a.port, zone, update_ttl,
                 a.host, base::ip::to_string(a.address));
  base::log::debug(app, "using key {}: {}", key_name, key);

  const pk::t request = create_update(zone, a.host, a.address, random);
  auto sent = dns_tsig::encode_and_sign(request, now, key, key_name, {.proto = pk::proto::Tcp, .mac = std::nullopt});
  if (!sent) return std::unexpected(fmt::format("tsig sign error {}", base::pretty::with(dns_tsig::pp_s, sent.error())));
  base::log::debug(app, "built data {}", sent->bytes.size());

  std::string answer;
  {
    dns_cli::socket s = dns_cli::connect_tcp(a.server, a.port);
    dns_cli::send_tcp(s, sent->bytes);
    answer = dns_cli::recv_tcp(s);
    s.close();
  }

  auto got = dns_tsig::decode_and_verify(now, key, key_name, answer, sent->mac);
  if (!got) return std::unexpected(fmt::format("nsupdate error {}", base::pretty::with(dns_tsig::pp_e, got.error())));

  auto reply = pk::reply_matches_request(request, got->message);
  if (!reply)
    return std::unexpected(fmt::format("nsupdate error {} (reply {} does not match request {})",
                                       base::pretty::with(pk::pp_mismatch, reply.error()), got->message, request));
  if (!std::holds_alternative<pk::Update_ack>(*reply))
    return std::unexpected(
        fmt::format("nsupdate expected update ack, received {}", base::pretty::with(pk::pp_reply, *reply)));
  base::log::app(app, "successful and signed update!");
  return {};
}

namespace {

constexpr std::string_view usage = "Usage: kivrane [OPTION]… SERVERIP KEY HOSTNAME IP";

struct positional {
  std::string_view meta;
  std::string_view doc;
};
constexpr std::array<positional, 4> positionals{{
    {"SERVERIP", "IP address of DNS server"},
    {"KEY", "DNS HMAC secret (name:alg:b64key where name is yyy._update.zone)"},
    {"HOSTNAME", "Hostname to modify"},
    {"IP", "New IP address"},
}};

// Appends text to out as lines of at most width columns, each indented.
void wrap(std::string& out, std::string_view text, std::size_t indent, std::size_t width = 80) {
  std::string line;
  std::size_t i = 0;
  auto flush = [&] {
    out.append(indent, ' ');
    out += line;
    out += '\n';
    line.clear();
  };
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    if (j == i) break;
    std::string_view word = text.substr(i, j - i);
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) flush();
    if (!line.empty()) line += ' ';
    line += word;
    i = j;
  }
  if (!line.empty()) flush();
}

// The manual: NAME, SYNOPSIS, ARGUMENTS, OPTIONS (from the options declared
// on app, so that their texts live in one place), EXIT STATUS.
std::string manual(const CLI::App& app) {
  std::string m = "NAME\n       kivrane\n\nSYNOPSIS\n       kivrane [OPTION]… SERVERIP KEY HOSTNAME IP\n\nARGUMENTS\n";
  for (const auto& p : positionals) {
    m += fmt::format("       {} (required)\n", p.meta);
    wrap(m, p.doc, 11);
  }
  m += "\nOPTIONS\n";
  std::vector<const CLI::Option*> opts;
  for (const CLI::Option* o : app.get_options())
    if (!o->get_positional() && o != app.get_help_ptr() && o != app.get_version_ptr()) opts.push_back(o);
  opts.push_back(app.get_help_ptr());
  opts.push_back(app.get_version_ptr());
  for (const CLI::Option* o : opts) {
    std::string names;
    for (const auto& s : o->get_snames()) names += fmt::format("{}-{}", names.empty() ? "" : ", ", s);
    for (const auto& l : o->get_lnames()) names += fmt::format("{}--{}", names.empty() ? "" : ", ", l);
    // CLI11 appends the allowed values to the type name ("WHEN:{auto,...}"); the text says them.
    const std::string type = o->get_type_name().substr(0, o->get_type_name().find(':'));
    if (o->get_type_size() > 0 && !type.empty()) names += "=" + type;
    if (!o->get_default_str().empty() && o->get_type_size() > 0) names += fmt::format(" (absent={})", o->get_default_str());
    m += "       " + names + "\n";
    wrap(m, o->get_description(), 11);
  }
  m +=
      "\nEXIT STATUS\n       kivrane exits with:\n\n"
      "       0   on success.\n\n"
      "       123 on indiscriminate errors reported on standard error.\n\n"
      "       124 on command line parsing errors.\n\n"
      "       125 on unexpected internal errors (bugs).\n";
  return m;
}

// On a terminal through $MANPAGER, else $PAGER, else less, falling back to
// plain output when no pager can be run; otherwise printed plainly.
void show_manual(const std::string& text) {
  if (isatty(STDOUT_FILENO) == 1) {
    const char* pager = std::getenv("MANPAGER");
    if (pager == nullptr || *pager == '\0') pager = std::getenv("PAGER");
    if (pager == nullptr || *pager == '\0') pager = "less";
    std::fflush(stdout);
    if (FILE* p = popen(pager, "w")) {
      std::fwrite(text.data(), 1, text.size(), p);
      const int st = pclose(p);
      if (st != -1 && WIFEXITED(st) && WEXITSTATUS(st) != 127) return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int cli_error(std::string_view text) {
  fmt::print(stderr, "kivrane: {}\n{}\nTry 'kivrane --help' for more information.\n", text, usage);
  return exit_cli;
}

// The text of an address converter's error, which repeats the argument: the
// argument is kept only when it can be address text, so that a key given in
// the wrong place is never echoed.
std::string hide_unless_address(std::string message, std::string_view arg) {
  const bool address_like = arg.size() <= 45 && arg.find_first_not_of("0123456789abcdefABCDEF.:") == std::string_view::npos;
  if (address_like || arg.empty()) return message;
  for (std::size_t at = message.find(arg); at != std::string::npos; at = message.find(arg, at + 8))
    message.replace(at, arg.size(), "(hidden)");
  return message;
}

// A CLI11 failure as our own text: CLI11's messages may repeat the argument
// they refuse, which can be the key.
std::string parse_error_text(const CLI::ParseError& e) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) return "unknown option or surplus argument";
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) return "an option is missing its value or has too many";
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr || dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
    // CLI11 leads these with the option's name ("--color: ..."); keep only that.
    const std::string what = e.what();
    const auto colon = what.find(':');
    if (what.starts_with("--") && colon != std::string::npos && what.find(' ') > colon)
      return fmt::format("{}: invalid value", what.substr(0, colon));
    return "invalid option value";
  }
  return fmt::format("invalid command line ({})", e.get_name());
}

std::optional<std::uint16_t> parse_port(std::string_view s) {
  int v = -1;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size() || v < 0 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

int cmd(int argc, char** argv) {
  // The libraries start up before the command line is read: the DNS
  // library, then the signature module.
  dns_tsig::start();
  CLI::App app{"", "kivrane"};
  app.set_version_flag("--version", std::string{KIVRANE_VERSION}, "Show version information.");
  app.set_help_flag("-h,--help", "Show this help in the format of a manual page.");
  dns_cli::log_options log_opts;
  dns_cli::add_log_options(app, log_opts);
  std::string port_text = "53";
  app.add_option("--port", port_text, "Port to connect to")->type_name("INT")->default_str("53");
  // The positionals are taken as plain text and converted after parsing, so
  // that --help wins over a bad argument and the errors are ours.
  std::vector<std::string> pos;
  app.add_option("args", pos)->expected(0, -1);

  // CLI11 runs the option checks before it looks at --help; help wins here
  // over any bad argument.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "-h" || a == "--help") {
      show_manual(manual(app));
      return exit_ok;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    show_manual(manual(app));
    return exit_ok;
  } catch (const CLI::CallForAllHelp&) {
    show_manual(manual(app));
    return exit_ok;
  } catch (const CLI::CallForVersion&) {
    fmt::print("{}\n", KIVRANE_VERSION);
    return exit_ok;
  } catch (const CLI::ParseError& e) {
    return cli_error(parse_error_text(e));
  }

  if (pos.size() < positionals.size())
    return cli_error(fmt::format("required argument {} is missing", positionals[pos.size()].meta));
  if (pos.size() > positionals.size()) return cli_error("too many arguments");
  const auto port = parse_port(port_text);
  if (!port) return cli_error("--port: expected an integer from 0 to 65535");

  auto server = dns_cli::ip_c.parse(pos[0]);
  if (!server) return cli_error(hide_unless_address(server.error().text, pos[0]));
  auto key = dns_cli::namekey_c.parse(pos[1]);
  if (!key) return cli_error(key.error().text);
  auto host = dns_cli::domain_name_c.parse(pos[2]);
  if (!host) return cli_error(host.error().text);
  auto address = ipv4_c.parse(pos[3]);
  if (!address) return cli_error(hide_unless_address(address.error().text, pos[3]));

  dns_cli::setup_log(log_opts);
  try {
    auto r = jump(args{*server, *port, std::move(*key), std::move(*host), *address});
    if (!r) {
      fmt::print(stderr, "kivrane: {}\n", r.error());
      return exit_cli;
    }
    return exit_ok;
  } catch (const std::exception& e) {
    fmt::print(stderr, "kivrane: internal error, uncaught exception: {}\n", e.what());
    return exit_internal;
  } catch (...) {
    fmt::print(stderr, "kivrane: internal error, uncaught exception\n");
    return exit_internal;
  }
}

}  // namespace kivrane

int main(int argc, char** argv) { return kivrane::cmd(argc, argv); }
