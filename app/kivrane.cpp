/*
 * Replaces the A records of one host on a DNS server by a single address and turns the outcome
 * into an exit status. cmd declares the options, converts the four arguments, sets up logging and
 * calls jump, which builds the request, signs it, exchanges it over one TCP connection and checks
 * the answer. The request's MAC and one clock reading link signing to verification. The option
 * declarations serve both the parser and the manual, so the help text follows them. Refusals
 * travel as texts and end in exit_cli; exceptions thrown inside jump end in exit_internal.
 */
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
#include "app/dns_cli/manual.hpp"
#include "app/dns_cli/tcp.hpp"
#include "base/log.hpp"
#include "dns/dns.hpp"
#include "tsig/dns_tsig.hpp"
#include "tsig/start.hpp"

#ifndef KIVRANE_VERSION
// Has to be a string literal, not a variable: manual_of joins it to "kivrane " by literal
// concatenation.
#define KIVRANE_VERSION "unknown"
#endif

namespace kivrane {

namespace dn = base::domain_name;
namespace rm = dns::rr_map;
namespace pk = dns::packet;

// The parser's own text is kept behind the prefix; since it can repeat the argument, cmd filters
// it before printing.
std::expected<base::ip::v4, base::Msg> parse_ipv4(std::string_view text) {
  auto r = base::ip::v4::of_string(text);
  if (!r) return std::unexpected(base::Msg{"failed to parse IP address: " + r.error().text});
  return *r;
}

void pp_ipv4(base::pretty::out& o, const base::ip::v4& a) { base::ip::pp(o, a); }

// Takes the random bytes as a parameter instead of drawing them, so equal arguments give an equal
// request. The zone goes into the question with type SOA, as RFC 2136 lays out the zone section.
pk::t create_update(const dn::t& zone, const dn::t& host, const base::ip::v4& address,
                    std::array<std::uint8_t, 2> random) {
  // The first byte is the low one: {0x34, 0x12} gives the id 0x1234.
  const auto id = static_cast<std::uint16_t>(random[0] | (random[1] << 8));
  pk::update::t u = pk::update::empty();
  // A server applies the updates in list order, so the removal has to come first; after the
  // addition it would delete the new address as well. It names only the A type, which leaves the
  // host's other records alone.
  pk::update::add_to_list(u.updates, host, pk::update::Remove{rm::k(rm::A)});
  rm::Ipv4_set addrs;
  addrs.insert(address);
  pk::update::add_to_list(u.updates, host, pk::update::Add{rm::make_b(rm::A, rm::value_t<rm::kind::A>{update_ttl, addrs})});
  return pk::create(pk::header::t{id, {}}, pk::question::create(zone, rm::Soa), pk::Update{std::move(u)});
}

namespace {

// Two bytes of operating-system entropy.
std::array<std::uint8_t, 2> entropy() {
  // Throws instead of falling back to a weaker source, so no request goes out with a predictable
  // id.
  std::array<std::uint8_t, 2> b{};
  if (getentropy(b.data(), b.size()) != 0) throw std::system_error(errno, std::generic_category(), "getentropy");
  return b;
}

// Splits the time into whole days since the epoch and picoseconds within the day, the form that
// base::ptime takes.
base::ptime::t wall_now() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) throw std::system_error(errno, std::generic_category(), "clock_gettime");
  const std::int64_t s = ts.tv_sec;
  // Rounds towards minus infinity, so that the rest within the day is never negative. For s = -1,
  // days is -1 and the rest is 86399 seconds; for s = -86400, days is -1 and the rest is 0. Plain
  // division would give day 0 and a rest of -1 in the first case.
  const std::int64_t days = s >= 0 ? s / 86'400 : -((-s + 86'399) / 86'400);
  const std::int64_t ps = (s - days * 86'400) * base::ptime::ps_per_s + std::int64_t{ts.tv_nsec} * 1000;
  auto sp = base::ptime::span::of_d_ps(days, ps);
  // A span that cannot be built and a time outside the representable range both end as an empty t,
  // and so in the same exception.
  std::optional<base::ptime::t> t = sp ? base::ptime::t::of_span(*sp) : std::nullopt;
  if (!t) throw std::system_error(std::make_error_code(std::errc::value_too_large), "wall clock out of range");
  return *t;
}

}  // namespace

// Returns a text when signing fails or the answer is not an acceptable one. Failures of the
// entropy source, the clock or the connection are not caught here and leave as exceptions, which
// the caller reports with another exit status.
std::expected<void, std::string> jump(const args& a) {
  const auto random = entropy();
  // Read once: the same instant signs the request and is the reference for checking the answer.
  const base::ptime::t now = wall_now();
  const auto& app = base::log::default_source();
  const auto& [key_name, zone, key] = a.key;

  base::log::app(app, "updating to {}:{} zone {} A {} {} {}", base::ip::to_string(a.server), a.port, zone, update_ttl,
                 a.host, base::ip::to_string(a.address));
  // The key's printer shows flags, algorithm and key tag, not the secret.
  base::log::debug(app, "using key {}: {}", key_name, key);

  const pk::t request = create_update(zone, a.host, a.address, random);
  // No earlier MAC is passed, because a request answers nothing. The MAC that comes back in sent
  // has to be kept for verifying the answer.
  auto sent = dns_tsig::encode_and_sign(request, now, key, key_name, {.proto = pk::proto::Tcp, .mac = std::nullopt});
  if (!sent) return std::unexpected(fmt::format("tsig sign error {}", base::pretty::with(dns_tsig::pp_s, sent.error())));
  base::log::debug(app, "built data {}", sent->bytes.size());

  // Declared outside the block, so that the answer outlives the socket. If sending or receiving
  // throws, the socket's destructor closes the descriptor.
  std::string answer;
  {
    dns_cli::socket s = dns_cli::connect_tcp(a.server, a.port);
    dns_cli::send_tcp(s, sent->bytes);
    answer = dns_cli::recv_tcp(s);
    s.close();
  }

  // The answer's signature covers the request's MAC, so a validly signed answer to some other
  // request fails here. Nothing in the answer is interpreted before this check has passed.
  auto got = dns_tsig::decode_and_verify(now, key, key_name, answer, sent->mac);
  if (!got) return std::unexpected(fmt::format("nsupdate error {}", base::pretty::with(dns_tsig::pp_e, got.error())));

  // A good signature does not yet make it the reply to this update, so the message is also
  // compared with the request.
  auto reply = pk::reply_matches_request(request, got->message);
  if (!reply)
    return std::unexpected(fmt::format("nsupdate error {} (reply {} does not match request {})",
                                       base::pretty::with(pk::pp_mismatch, reply.error()), got->message, request));
  // A matching reply can still be something other than an acknowledgement; that counts as failure,
  // and its text goes into the error.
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
// The order is that of the command line: cmd finds a missing argument's name by position and
// converts pos[0] to pos[3] in the same order, so a change here needs one there.
constexpr std::array<positional, 4> positionals{{
    {"SERVERIP", "IP address of DNS server"},
    {"KEY", "DNS HMAC secret (name:alg:b64key where name is yyy._update.zone)"},
    {"HOSTNAME", "Hostname to modify"},
    {"IP", "New IP address"},
}};

namespace man = dns_cli::manual;

// The values the command line fills in, before conversion.
struct cli_values {
  dns_cli::log_options log;
  // Kept as text so that parse_port judges it and cmd words the error. The "53" given to
  // default_str in declare is what the manual displays; the two have to agree.
  std::string port_text = "53";
  std::vector<std::string> pos;
};

// Declares the command line on app, storing into v (which must outlive the
// parse); the manual's option texts are read back from app.
void declare(CLI::App& app, cli_values& v) {
  app.set_version_flag("--version", std::string{KIVRANE_VERSION}, "Show version information.");
  app.set_help_flag("-h,--help", "Show this help in the format of a manual page.");
  dns_cli::add_log_options(app, v.log);
  app.add_option("--port", v.port_text, "Port to connect to")->type_name("INT")->default_str("53");
  // The positionals are taken as plain text and converted after parsing, so
  // that --help wins over a bad argument and the errors are ours.
  app.add_option("args", v.pos)->expected(0, -1);
}

// The options declared on app, help and version last, as manual items.
std::vector<man::block> option_items(const CLI::App& app) {
  // Help and version are skipped in the loop and appended afterwards, which puts them last
  // wherever they were declared.
  std::vector<const CLI::Option*> opts;
  for (const CLI::Option* o : app.get_options())
    if (!o->get_positional() && o != app.get_help_ptr() && o != app.get_version_ptr()) opts.push_back(o);
  opts.push_back(app.get_help_ptr());
  opts.push_back(app.get_version_ptr());
  std::vector<man::block> items;
  for (const CLI::Option* o : opts) {
    std::string names;
    for (const auto& s : o->get_snames()) names += fmt::format("{}-{}", names.empty() ? "" : ", ", s);
    for (const auto& l : o->get_lnames()) names += fmt::format("{}--{}", names.empty() ? "" : ", ", l);
    // CLI11 appends the allowed values to the type name ("WHEN:{auto,...}"); the text says them.
    const std::string type = o->get_type_name().substr(0, o->get_type_name().find(':'));
    // Flags have type size 0 and take no value, so they get neither a type nor a default. The port
    // option becomes "--port=INT (absent=53)".
    if (o->get_type_size() > 0 && !type.empty()) names += "=" + type;
    if (!o->get_default_str().empty() && o->get_type_size() > 0) names += fmt::format(" (absent={})", o->get_default_str());
    items.emplace_back(man::item{names, o->get_description()});
  }
  return items;
}

// The manual, installed as kivrane(1); --help shows it without the
// description, the examples and the security notes.
man::page manual_of(const CLI::App& app) {
  man::page p{"kivrane", 1, "kivrane " KIVRANE_VERSION, {}};
  p.sections.push_back(
      {"NAME", {man::paragraph{"kivrane - replace the A records of a host with a TSIG-signed DNS update"}}});
  p.sections.push_back({"SYNOPSIS", {man::paragraph{"kivrane [OPTION]… SERVERIP KEY HOSTNAME IP"}}});
  p.sections.push_back(
      {"DESCRIPTION",
       {man::paragraph{"kivrane replaces every A record of HOSTNAME by the single address IP, with TTL 60, in one "
                       "dynamic update (RFC 2136) signed with the TSIG key KEY (RFC 8945) and sent over one TCP "
                       "connection to the DNS server SERVERIP. It checks that the server's answer is signed with "
                       "the same key, belongs to the update and acknowledges it. Other records of HOSTNAME are left "
                       "alone."},
        man::paragraph{"KEY is NAME:ALG:SECRET: the key's name, its algorithm (SHA1, SHA224, SHA256, SHA384 or "
                       "SHA512) and the secret in base64. The zone to update comes from the key's name: everything "
                       "to the right of its rightmost _update, _transfer or _notify label, or the whole name when it "
                       "has none."},
        man::paragraph{"One time-stamped line is printed on standard output before the update and \"successful and "
                       "signed update!\" after it, with any warning or error the libraries log on the way. -v -v "
                       "adds two debug lines: the key's name, algorithm and key tag (never the secret), and the size "
                       "of the signed update in bytes. -v alone adds nothing: nothing is logged at the level it opens "
                       "(info). -q prints nothing on standard output. Errors go to standard error, led by "
                       "\"kivrane: \", with -q too."}},
       true});
  // Built from the same table that names a missing argument, so the manual and the error agree.
  man::section args{"ARGUMENTS", {}};
  for (const auto& a : positionals)
    args.blocks.emplace_back(man::item{fmt::format("{} (required)", a.meta), std::string(a.doc)});
  p.sections.push_back(std::move(args));
  p.sections.push_back({"OPTIONS", option_items(app)});
  p.sections.push_back(
      {"EXIT STATUS",
       {man::paragraph{"kivrane exits with:"}, man::item{"0", "on success."},
        man::item{"123", "on indiscriminate errors reported on standard error."},
        man::item{"124", "on command line parsing errors."},
        man::item{"125", "on unexpected internal errors (bugs)."},
        man::paragraph{"A server that refuses the update or answers wrongly (a bad signature, a name outside the "
                       "zone, an update its policy does not allow) ends the run with status 124 and the reason on "
                       "standard error; a server that cannot be reached, or a connection that fails, with status "
                       "125."}}});
  p.sections.push_back(
      {"EXAMPLES",
       {man::paragraph{"Make a key on a BIND server, named so that its zone is example.com:"},
        man::verbatim{{"tsig-keygen -a hmac-sha256 host1._update.example.com"}},
        man::paragraph{"It prints the key statement for named.conf. Add it, and let the key change the A records "
                       "of host1.example.com and nothing else:"},
        man::verbatim{{"key \"host1._update.example.com\" {", "    algorithm hmac-sha256;", "    secret \"SECRET\";",
                       "};", "zone \"example.com\" {", "    type primary;",
                       "    file \"/var/lib/bind/example.com.db\";", "    update-policy {",
                       "        grant host1._update.example.com name host1.example.com A;", "    };", "};"}},
        man::paragraph{"Then, with the key's secret in place of SECRET:"},
        man::verbatim{{"kivrane 192.0.2.53 host1._update.example.com:SHA256:SECRET \\",
                       "    host1.example.com 198.51.100.7"}}},
       true});
  p.sections.push_back(
      {"SECURITY",
       {man::paragraph{"The key is visible to other local users. The secret is given on the command line, and on "
                       "most systems any local user can read a running process's command line (ps, "
                       "/proc/PID/cmdline), as can anyone who reads your shell history. kivrane has no other way to "
                       "take the key. Use it on a machine that only you use, or give the key only the right to "
                       "change the one name it is for, as the update-policy above does."},
        man::paragraph{"kivrane itself never prints the key: not in its log lines, not at debug level, not in its "
                       "errors."}},
       true});
  return p;
}

// On a terminal through $MANPAGER, else $PAGER, else less, falling back to
// plain output when no pager can be run; otherwise printed plainly.
void show_manual(const std::string& text) {
  if (isatty(STDOUT_FILENO) == 1) {
    // A variable that is set but empty counts as unset, so the next choice applies.
    const char* pager = std::getenv("MANPAGER");
    if (pager == nullptr || *pager == '\0') pager = std::getenv("PAGER");
    if (pager == nullptr || *pager == '\0') pager = "less";
    // Flushed first, so that text still buffered here comes out before the pager's output.
    std::fflush(stdout);
    if (FILE* p = popen(pager, "w")) {
      std::fwrite(text.data(), 1, text.size(), p);
      const int st = pclose(p);
      // popen runs the pager through a shell, which exits with 127 when it cannot find the
      // command. That status, death by a signal or a failed pclose leads to the plain output
      // below; any other exit status means the text was shown.
      if (st != -1 && WIFEXITED(st) && WEXITSTATUS(st) != 127) return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Returns the exit status, so that a caller can report and leave in one statement. The text is
// printed as it stands: whatever must stay hidden has to be removed before the call.
int cli_error(std::string_view text) {
  fmt::print(stderr, "kivrane: {}\n{}\nTry 'kivrane --help' for more information.\n", text, usage);
  return exit_cli;
}

// The text of an address converter's error, which repeats the argument: the
// argument is kept only when it can be address text, so that a key given in
// the wrong place is never echoed.
std::string hide_unless_address(std::string message, std::string_view arg) {
  // An argument such as "k._update.example:SHA256:abcd" fails the test at its first letter, k, and
  // is replaced in the message.
  const bool address_like = arg.size() <= 45 && arg.find_first_not_of("0123456789abcdefABCDEF.:") == std::string_view::npos;
  if (address_like || arg.empty()) return message;
  // The search resumes behind the 8 characters of "(hidden)". Without that step an argument such
  // as "hidden" would be found again inside its own replacement, and the loop would not end.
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
    // The colon has to come before the first blank, so that only a leading option name is kept and
    // not a colon from later in the message.
    if (what.starts_with("--") && colon != std::string::npos && what.find(' ') > colon)
      return fmt::format("{}: invalid value", what.substr(0, colon));
    return "invalid option value";
  }
  return fmt::format("invalid command line ({})", e.get_name());
}

// Reads into an int so that the range check sees the real number: 70000 is refused, where 16 bits
// would wrap it to 4464. Empty text fails in from_chars, and "53x" fails because parsing stops
// before the end.
std::optional<std::uint16_t> parse_port(std::string_view s) {
  int v = -1;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size() || v < 0 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

// This app never parses anything; it is declared only so that option_items can read the options
// back.
dns_cli::manual::page manual_page() {
  CLI::App app{"", "kivrane"};
  cli_values v;
  declare(app, v);
  return manual_of(app);
}

int cmd(int argc, char** argv) {
  // The libraries start up before the command line is read: the DNS
  // library, then the signature module.
  dns_tsig::start();
  CLI::App app{"", "kivrane"};
  cli_values v;
  declare(app, v);

  // CLI11 runs the option checks before it looks at --help; help wins here
  // over any bad argument.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // What follows "--" is an argument even if it looks like an option, so a later "--help" does
    // not count.
    if (a == "--") break;
    if (a == "-h" || a == "--help") {
      show_manual(man::to_text(manual_of(app)));
      return exit_ok;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Reached by help requests that the loop above does not recognise, such as the combined "-vh".
    show_manual(man::to_text(manual_of(app)));
    return exit_ok;
  } catch (const CLI::CallForAllHelp&) {
    show_manual(man::to_text(manual_of(app)));
    return exit_ok;
  } catch (const CLI::CallForVersion&) {
    fmt::print("{}\n", KIVRANE_VERSION);
    return exit_ok;
  } catch (const CLI::ParseError& e) {
    // ParseError is the base class of the help and version exceptions, so this handler has to stay
    // behind theirs.
    return cli_error(parse_error_text(e));
  }

  const auto& pos = v.pos;
  // The number of arguments given is also the index of the first missing one: with two given,
  // positionals[2] names HOSTNAME.
  if (pos.size() < positionals.size())
    return cli_error(fmt::format("required argument {} is missing", positionals[pos.size()].meta));
  if (pos.size() > positionals.size()) return cli_error("too many arguments");
  const auto port = parse_port(v.port_text);
  if (!port) return cli_error("--port: expected an integer from 0 to 65535");

  auto server = dns_cli::ip_c.parse(pos[0]);
  if (!server) return cli_error(hide_unless_address(server.error().text, pos[0]));
  auto key = dns_cli::namekey_c.parse(pos[1]);
  // Printed unfiltered, since parse_namekey's errors do not quote the secret.
  if (!key) return cli_error(key.error().text);
  auto host = dns_cli::domain_name_c.parse(pos[2]);
  if (!host) return cli_error(host.error().text);
  auto address = ipv4_c.parse(pos[3]);
  if (!address) return cli_error(hide_unless_address(address.error().text, pos[3]));

  // Logging starts only after every argument has been accepted, so a command line error leaves no
  // log line behind.
  dns_cli::setup_log(v.log);
  try {
    auto r = jump(args{*server, *port, std::move(*key), std::move(*host), *address});
    if (!r) {
      // No usage line here, unlike cli_error: the command line was fine and the update failed,
      // though the exit status is the same.
      fmt::print(stderr, "kivrane: {}\n", r.error());
      return exit_cli;
    }
    return exit_ok;
  } catch (const std::exception& e) {
    // An unreachable server or a broken connection also ends here, as the socket functions throw
    // std::system_error.
    fmt::print(stderr, "kivrane: internal error, uncaught exception: {}\n", e.what());
    return exit_internal;
  } catch (...) {
    fmt::print(stderr, "kivrane: internal error, uncaught exception\n");
    return exit_internal;
  }
}

}  // namespace kivrane
