#include "dns/packet/encode.hpp"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/bytes.hpp"
#include "dns/packet/answer.hpp"
#include "dns/packet/header.hpp"
#include "dns/packet/ixfr.hpp"
#include "dns/packet/question.hpp"
#include "dns/packet/section.hpp"
#include "dns/packet/update.hpp"
#include "dns/rr_map.hpp"

namespace dns::packet {

namespace {

constexpr int ancount_at = 6;
constexpr int nscount_at = 8;
constexpr int arcount_at = 10;

// ANCOUNT and NSCOUNT hold this until their section is complete; the section
// encoders patch them when they finish.  No section of a 65535-byte message
// reaches it: every record takes at least 11 bytes.
constexpr std::uint16_t unwritten = 0xffff;

// The header of m with the query bit, the opcode and the rcode of its data.
header::decoded header_of(const t& m, bool is_req) {
  return {m.header, is_req, opcode_data(m.data), rcode_data(m.data)};
}

// Header and question at the writer's start; QDCOUNT 1.
void write_start(wire::writer& w, const t& m, bool is_req) {
  w.zeros(header::length);
  header::encode(w, header_of(m, is_req));
  question::encode(w, m.question);
  w.patch_u16(4, 1);
}

rr_map::b soa_b(const soa::t& s) { return rr_map::make_b(rr_map::Soa, s); }

// The answer and authority sections of the data's kind.  Each section's
// count is patched as soon as the section is complete.
void write_sections(wire::writer& w, const question::t& q, const data& d) {
  std::visit(
      [&](const auto& x) {
        using D = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<D, Notify>) {
          if (x.soa) w.patch_u16(ancount_at, static_cast<std::uint16_t>(rr_map::encode(q.name, soa_b(*x.soa), w)));
        } else if constexpr (std::is_same_v<D, Ixfr_request>) {
          w.patch_u16(ancount_at, 0);
          w.patch_u16(nscount_at, static_cast<std::uint16_t>(rr_map::encode(q.name, soa_b(x.soa), w)));
        } else if constexpr (std::is_same_v<D, Update>) {
          update::encode(w, x.update);
        } else if constexpr (std::is_same_v<D, Answer>) {
          answer::encode(w, q, x.answer);
        } else if constexpr (std::is_same_v<D, Axfr_reply>) {
          axfr::encode(w, q.name, x.axfr);
        } else if constexpr (std::is_same_v<D, Axfr_partial_reply>) {
          axfr::encode_partial(w, q.name, x.pos, x.data);
        } else if constexpr (std::is_same_v<D, Ixfr_reply>) {
          ixfr::encode(w, q.name, x.ixfr);
        } else if constexpr (std::is_same_v<D, Rcode_error>) {
          if (x.answer) answer::encode(w, q, *x.answer);
        }
        // Query, Axfr_request, Notify_ack, Update_ack: nothing.
      },
      d);
}

// The offset after n whole records written from off.  Only records the
// writer committed are stepped over, so every length read is our own.
int skip_records(std::string_view b, int off, int n) {
  for (; n > 0; --n) {
    for (;;) {
      const int len = base::bytes::get_u8(b, off);
      if (len >= 0xc0) {
        off += 2;
        break;
      }
      off += 1 + len;
      if (len == 0) break;
    }
    off += 8;  // type, class, TTL
    off += 2 + base::bytes::get_u16(b, off);
  }
  return off;
}

// Where the writing stood when a write did not fit.
struct progress {
  int sections = -1;    // offset after the question, once it is written
  int additional = -1;  // records committed before the additional section, once it began
};

// The message cut after its last whole record, with TC set.  The section
// being written counts the records of it that were kept; later sections
// count none.  A record cut in its middle leaves nothing behind.
std::string truncate(wire::writer& w, const progress& at) {
  if (w.pos() < header::length) return {};
  int end = header::length;  // the question did not fit: QDCOUNT stays 0
  if (at.sections >= 0) {
    const int kept = w.records();
    end = skip_records(w.bytes(), at.sections, kept);
    if (at.additional < 0) {
      const std::string_view b = w.bytes();
      int before = 0;  // records of the sections completed before
      bool open = true;
      for (int off : {ancount_at, nscount_at}) {
        const int n = base::bytes::get_u16(b, off);
        if (n != unwritten) {
          before += n;
        } else {
          w.patch_u16(off, static_cast<std::uint16_t>(open ? kept - before : 0));
          open = false;
        }
      }
    } else {
      w.patch_u16(arcount_at, static_cast<std::uint16_t>(kept - at.additional));
    }
  }
  w.rollback({end, w.records(), w.names().mark()});
  std::string out = w.take();
  out[2] = static_cast<char>(static_cast<unsigned char>(out[2]) | 0x02);
  return out;
}

}  // namespace

size_limits size_edns(proto p, bool is_request, const std::optional<edns::t>& e, std::optional<int> max) {
  if (p == proto::Tcp) return {tcp_max_size, e};
  int limit;
  int payload;
  if (is_request) {
    // No message is larger than a 16-bit length can say.
    limit = max ? std::min(*max, tcp_max_size) : udp_request_max_size;
    payload = max ? limit : udp_request_payload;
  } else {
    limit = max ? std::min(*max, udp_reply_max_size) : udp_reply_max_size;
    payload = edns::min_payload_size;
  }
  if (!e) return {limit, std::nullopt};
  edns::t sent = *e;
  sent.payload_size = payload;
  return {limit, std::move(sent)};
}

encoded encode(proto p, const t& m, std::optional<int> max) {
  const bool req = is_request(m.data);
  const int rc = rcode::to_int(rcode_data(m.data));
  // The header holds the rcode's low four bits; a code of 16 or more needs
  // an OPT record for the rest, one with the defaults when m has none.
  std::optional<edns::t> e = m.edns;
  if (!e && rc >= 16) e = edns::create();
  const size_limits lim = size_edns(p, req, e, max);
  std::optional<std::string> opt;
  if (lim.edns) {
    edns::t sent = *lim.edns;
    sent.extended_rcode = rc >> 4;
    try {
      opt = edns::allocate_and_encode(sent);
    } catch (const base::bytes::out_of_range&) {
      // Options no OPT record can carry: the message is cut without one.
    }
  }
  // The OPT record's room is kept while the rest is written, so that a
  // message cut at the limit still carries it.
  const int opt_size = opt ? static_cast<int>(opt->size()) : 0;
  // One buffer growing up to the limit gives what a retry with a buffer of
  // twice the size would: the whole message, or the message cut at the limit.
  // Room for a typical message from the start; larger ones grow by doubling.
  const int limit = std::max(lim.max - opt_size, 0);
  wire::writer w(wire::writer_options{.limit = limit, .reserve = std::min(limit, 1024)});
  progress at;
  std::string out;
  try {
    write_start(w, m, req);
    at.sections = w.pos();
    w.patch_u16(ancount_at, unwritten);
    w.patch_u16(nscount_at, unwritten);
    write_sections(w, m.question, m.data);
    // Sections the kind does not write count no records.
    for (int off : {ancount_at, nscount_at})
      if (base::bytes::get_u16(w.bytes(), off) == unwritten) w.patch_u16(off, 0);
    at.additional = w.records();
    w.patch_u16(arcount_at, static_cast<std::uint16_t>(encode_data(m.additional, w)));
    if (lim.edns && !opt) throw base::bytes::out_of_range{};  // sent cut, as when it does not fit
    out = w.take();
  } catch (const base::bytes::out_of_range&) {
    // The write that did not fit: cut the message after its last whole record.
    out = truncate(w, at);
  }
  // The OPT record follows the additional records, also in a cut message.
  if (opt && !out.empty()) {
    out += *opt;
    base::bytes::set_u16(out, arcount_at, static_cast<std::uint16_t>(base::bytes::get_u16(out, arcount_at) + 1));
  }
  return {std::move(out), lim.max};
}

std::expected<encoded_messages, Msg> encode_axfr_reply(proto p, const t& m, const axfr::t& v, int tsig_reserve,
                                                       std::optional<int> max) {
  const int limit = size_edns(p, false, m.edns, max).max;
  // Checked before any message is made: a reserve that leaves no room would
  // give messages that can hold nothing.
  if (tsig_reserve < 0 || tsig_reserve >= limit)
    return std::unexpected(Msg{fmt::format("TSIG reserve {} not within 0 to {} bytes", tsig_reserve, limit - 1)});
  axfr::next_message next = [&] {
    // Every message but the last fills up to the limit.
    auto w = std::make_unique<wire::writer>(wire::writer_options{.limit = limit, .reserve = limit});
    write_start(*w, m, false);
    return w;
  };
  std::expected<std::vector<std::string>, Msg> r;
  try {
    r = axfr::encode_reply(next, limit - tsig_reserve, m.question.name, v);
  } catch (const base::bytes::out_of_range&) {
    // Only a new message's header and question can throw here: the splitter
    // takes back every record that does not fit.
    return std::unexpected(Msg{fmt::format("question does not fit {} bytes", limit)});
  }
  if (!r) return std::unexpected(std::move(r.error()));
  return encoded_messages{std::move(*r), limit};
}

std::optional<std::string> raw_error(std::string_view bytes, rcode::t r) {
  if (bytes.size() < header::length) return std::nullopt;
  const auto b2 = static_cast<unsigned char>(bytes[2]);
  if (b2 & 0x80) return std::nullopt;
  const int rc = rcode::to_int(r);
  std::string out(header::length, '\0');
  out[0] = bytes[0];
  out[1] = bytes[1];
  out[2] = static_cast<char>((b2 & 0x78) | 0x80);  // QR, the opcode; AA, TC and RD clear
  out[3] = static_cast<char>(rc & 0x0f);
  if (rc < 16) return out;
  base::bytes::set_u16(out, arcount_at, 1);
  out += edns::allocate_and_encode(edns::create({.extended_rcode = rc >> 4}));
  return out;
}

}  // namespace dns::packet
