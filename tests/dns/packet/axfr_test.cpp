#include "dns/packet/axfr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "support/hex.hpp"

namespace {

namespace ax = dns::packet::axfr;
namespace rm = dns::rr_map;
namespace nm = dns::name_rr_map;
namespace dn = base::domain_name;
using test_support::to_hex;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }

const dn::t zone = name("zone.test");

dns::soa::t soa(std::int32_t serial) {
  return {name("ns1.zone.test"), name("hostmaster.zone.test"), serial, 86400, 7200, 3600000, 3600};
}
rm::b soa_b(std::int32_t serial) { return rm::make_b(rm::Soa, soa(serial)); }
rm::b a_b(std::string_view ip) { return rm::make_b(rm::A, {300, {ip4(ip)}}); }
rm::b mx_b() { return rm::make_b(rm::Mx, {300, {dns::mx::t{10, name("mail.zone.test")}}}); }
rm::b txt_b(std::vector<std::string> ts) {
  rm::Txt_set s;
  for (auto& t : ts) s.insert(std::move(t));
  return rm::make_b(rm::Txt, {300, std::move(s)});
}

// A fresh reply message for the zone with its header (QR set, QDCOUNT 1)
// and its AXFR question written.
std::unique_ptr<dns::wire::writer> new_message(bool tc = false) {
  auto w = std::make_unique<dns::wire::writer>();
  w->u16(0);
  w->u16(tc ? 0x8200 : 0x8000);
  w->u16(1);
  w->zeros(6);
  w->name_rules(true, false);
  w->name(zone);
  w->u16(252);
  w->u16(1);
  return w;
}

// A reply holding the given records in this order; ANCOUNT is their number
// unless given.
std::string message(const std::vector<std::pair<dn::t, rm::b>>& rrs, bool tc = false,
                    std::optional<int> ancount = std::nullopt) {
  auto w = new_message(tc);
  int n = 0;
  for (const auto& [owner, b] : rrs) n += rm::encode(owner, b, *w);
  w->patch_u16(6, static_cast<std::uint16_t>(ancount.value_or(n)));
  return w->take();
}

// Decodes the answer section of a whole message.
dns::result<ax::decoded> decode(const std::string& msg) {
  dns::name::offset_map m;
  auto q = dns::name::decode(m, msg, 12);
  EXPECT_TRUE(q.has_value());
  const bool tc = (static_cast<unsigned char>(msg[2]) & 0x02) != 0;
  const int ancount = (static_cast<unsigned char>(msg[6]) << 8) | static_cast<unsigned char>(msg[7]);
  return ax::decode(tc, msg, m, q->second + 4, ancount);
}

nm::t zone_of(const std::vector<std::pair<dn::t, rm::b>>& rrs) {
  nm::t m;
  for (const auto& [owner, b] : rrs) nm::add_to(m, owner, rm::b(b));
  return m;
}

TEST(Axfr, DecodesWholeAndPartialReplies) {
  const auto www = name("www.zone.test");
  struct row {
    const char* what;
    std::vector<std::pair<dn::t, rm::b>> rrs;
    ax::reply want;
  };
  const std::vector<row> rows = {
      {"SOA alone opens", {{zone, soa_b(5)}}, ax::partial{ax::First{soa(5)}, {}}},
      {"A alone is in between", {{www, a_b("192.0.2.1")}}, ax::partial{ax::Mid{}, zone_of({{www, a_b("192.0.2.1")}})}},
      {"SOA SOA", {{zone, soa_b(5)}, {zone, soa_b(5)}}, ax::t{soa(5), {}}},
      {"SOA SOA, owner case differs", {{zone, soa_b(5)}, {name("ZONE.Test"), soa_b(5)}}, ax::t{soa(5), {}}},
      {"SOA A MX SOA", {{zone, soa_b(5)}, {www, a_b("192.0.2.1")}, {zone, mx_b()}, {zone, soa_b(5)}},
       ax::t{soa(5), zone_of({{www, a_b("192.0.2.1")}, {zone, mx_b()}})}},
      {"SOA A MX opens", {{zone, soa_b(5)}, {www, a_b("192.0.2.1")}, {zone, mx_b()}},
       ax::partial{ax::First{soa(5)}, zone_of({{www, a_b("192.0.2.1")}, {zone, mx_b()}})}},
      {"A MX SOA closes", {{www, a_b("192.0.2.1")}, {zone, mx_b()}, {zone, soa_b(5)}},
       ax::partial{ax::Last{soa(5)}, zone_of({{www, a_b("192.0.2.1")}, {zone, mx_b()}})}},
      // An SOA among the middle records is an ordinary record.
      {"A SOA MX", {{www, a_b("192.0.2.1")}, {zone, soa_b(7)}, {zone, mx_b()}},
       ax::partial{ax::Mid{}, zone_of({{www, a_b("192.0.2.1")}, {zone, soa_b(7)}, {zone, mx_b()}})}},
      {"A A merge", {{www, a_b("192.0.2.1")}, {www, a_b("192.0.2.2")}},
       ax::partial{ax::Mid{}, nm::singleton(www, rm::make_b(rm::A, {300, {ip4("192.0.2.1"), ip4("192.0.2.2")}}))}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto msg = message(r.rrs);
    auto d = decode(msg);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->end, static_cast<int>(msg.size()));
    ASSERT_EQ(d->reply.index(), r.want.index());
    if (const auto* t = std::get_if<ax::t>(&d->reply))
      EXPECT_TRUE(ax::equal(*t, std::get<ax::t>(r.want))) << fmt::format("{}", *t);
    else
      EXPECT_TRUE(ax::equal(std::get<ax::partial>(d->reply), std::get<ax::partial>(r.want)));
  }
}

TEST(Axfr, DecodeRefusals) {
  const auto www = name("www.zone.test");
  const auto tc = message({{zone, soa_b(5)}, {zone, soa_b(5)}}, true);
  EXPECT_EQ(decode(tc).error(), dns::decode_err(dns::Partial{}));
  EXPECT_EQ(decode(message({}, true)).error(), dns::decode_err(dns::Partial{}));

  EXPECT_EQ(decode(message({})).error(),
            dns::decode_err(dns::Malformed{6, "AXFR needs at least one RRs in answer 0"}));

  struct row {
    std::vector<std::pair<dn::t, rm::b>> rrs;
    const char* text;
  };
  const std::vector<row> rows = {
      {{{zone, soa_b(5)}, {zone, soa_b(6)}}, "AXFR SOA RRs are not equal"},
      {{{zone, soa_b(5)}, {www, a_b("192.0.2.1")}, {zone, soa_b(6)}}, "AXFR SOA RRs are not equal"},
      {{{zone, soa_b(5)}, {name("other.test"), soa_b(5)}}, "AXFR SOA RRs do not use the same name"},
  };
  for (const auto& r : rows) {
    const auto msg = message(r.rrs);
    EXPECT_EQ(decode(msg).error(), dns::decode_err(dns::Malformed{static_cast<int>(msg.size()), r.text}));
  }

  // Fewer records than ANCOUNT: the record reader's Partial passes through,
  // in the middle records as at the last one.
  EXPECT_EQ(decode(message({{zone, soa_b(5)}, {www, a_b("192.0.2.1")}}, false, 3)).error(),
            dns::decode_err(dns::Partial{}));
  EXPECT_EQ(decode(message({{zone, soa_b(5)}}, false, 4)).error(), dns::decode_err(dns::Partial{}));
}

// The bytes of SOA, MX, A, SOA for zone.test as dnspython 2.3 writes them.
TEST(Axfr, EncodesOneMessageAsDnspythonDoes) {
  const auto want =
      "00 00 80 00 00 01 00 04 00 00 00 00 04 7a 6f 6e 65 04 74 65 73 74 00 00 fc 00 01 c0 0c 00 06 00 01 00 00 "
      "0e 10 00 27 03 6e 73 31 c0 0c 0a 68 6f 73 74 6d 61 73 74 65 72 c0 0c 00 00 00 05 00 01 51 80 00 00 1c 20 "
      "00 36 ee 80 00 00 0e 10 c0 0c 00 0f 00 01 00 00 01 2c 00 09 00 0a 04 6d 61 69 6c c0 0c 03 77 77 77 c0 0c "
      "00 01 00 01 00 00 01 2c 00 04 c0 00 02 01 c0 0c 00 06 00 01 00 00 0e 10 00 18 c0 27 c0 2d 00 00 00 05 00 "
      "01 51 80 00 00 1c 20 00 36 ee 80 00 00 0e 10"_hex;
  const ax::t z{soa(5), zone_of({{name("www.zone.test"), a_b("192.0.2.1")}, {zone, mx_b()}})};
  auto w = new_message();
  ax::encode(*w, zone, z);
  EXPECT_EQ(to_hex(w->take()), to_hex(want));

  auto one = ax::encode_reply([] { return new_message(); }, 65535, zone, z);
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(to_hex(one->front()), to_hex(want));

  auto e = new_message();
  ax::encode(*e, zone, ax::t{soa(5), {}});
  const auto empty = e->take();
  EXPECT_EQ(empty[6], 0);
  EXPECT_EQ(empty[7], 2);
  auto d = decode(empty);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(ax::equal(std::get<ax::t>(d->reply), ax::t{soa(5), {}}));
}

TEST(Axfr, EncodePartialRoundTrips) {
  const auto data = zone_of({{name("www.zone.test"), a_b("192.0.2.1")}, {zone, mx_b()}});
  const std::vector<std::pair<ax::pos, int>> rows = {
      {ax::First{soa(5)}, 3}, {ax::Mid{}, 2}, {ax::Last{soa(5)}, 3}};
  for (const auto& [p, ancount] : rows) {
    auto w = new_message();
    ax::encode_partial(*w, zone, p, data);
    const auto msg = w->take();
    EXPECT_EQ(msg[7], ancount);
    auto d = decode(msg);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(ax::equal(std::get<ax::partial>(d->reply), ax::partial{p, data}));
  }
}

TEST(Axfr, PrintsTheTransfer) {
  EXPECT_EQ(fmt::format("{}", ax::t{soa(5), nm::singleton(name("www.zone.test"), a_b("192.0.2.1"))}),
            "AXFR soa SOA ns1.zone.test hostmaster.zone.test 5 86400 7200 3600000 3600 data "
            "www.zone.test.\t300\tA\t192.0.2.1");
}

// Decodes every message of a split transfer and checks the framing: the
// first opens with the zone's SOA, the last closes with it, the others hold
// neither; each fits max_size.  Returns the record maps of the messages.
std::vector<nm::t> decode_transfer(const std::vector<std::string>& msgs, int max_size, const dns::soa::t& s) {
  std::vector<nm::t> parts;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(static_cast<int>(msgs[i].size()), max_size);
    auto d = decode(msgs[i]);
    EXPECT_TRUE(d.has_value());
    if (!d) return parts;
    const auto* p = std::get_if<ax::partial>(&d->reply);
    EXPECT_NE(p, nullptr);
    if (!p) return parts;
    const ax::pos want = i == 0 ? ax::pos{ax::First{s}} : i + 1 == msgs.size() ? ax::pos{ax::Last{s}} : ax::pos{ax::Mid{}};
    EXPECT_TRUE(ax::equal(p->pos, want)) << "position " << p->pos.index();
    parts.push_back(p->data);
  }
  return parts;
}

nm::t merged(const std::vector<nm::t>& parts) {
  nm::t all;
  for (const auto& p : parts)
    for (const auto& [owner, rrs] : p)
      for (const auto& b : rrs.bindings()) nm::add_to(all, owner.name(), rm::b(b));
  return all;
}

TEST(Axfr, SplitsAZoneOverSeveralMessages) {
  nm::t z;
  for (int i = 0; i < 60; ++i) {
    const auto owner = name(fmt::format("host{}.zone.test", i));
    nm::add_to(z, owner, rm::make_b(rm::A, {300, {ip4(fmt::format("192.0.2.{}", i)), ip4(fmt::format("198.51.100.{}", i))}}));
    nm::add_to(z, owner, txt_b({fmt::format("host number {}", i)}));
  }
  const ax::t zt{soa(9), z};
  constexpr int max = 512;
  auto msgs = ax::encode_reply([] { return new_message(); }, max, zone, zt);
  ASSERT_TRUE(msgs.has_value());
  ASSERT_GE(msgs->size(), 3u);
  auto parts = decode_transfer(*msgs, max, soa(9));
  ASSERT_EQ(parts.size(), msgs->size());
  EXPECT_TRUE(nm::equal(merged(parts), z));
  // Every record set stands whole in exactly one message.
  for (const auto& [owner, rrs] : z)
    for (const auto& b : rrs.bindings()) {
      int holders = 0;
      for (const auto& p : parts)
        if (const auto* got = nm::find(p, owner.name(), rm::key_of(b))) {
          ++holders;
          EXPECT_TRUE(rm::equal_rr(*got, b)) << dn::to_string(owner.name());
        }
      EXPECT_EQ(holders, 1) << dn::to_string(owner.name());
    }
}

// The size of a message holding the given records.
int size_of(const std::vector<std::pair<dn::t, rm::b>>& rrs) { return static_cast<int>(message(rrs).size()); }

// Ten TXT records of 100 to 109 bytes, too many for one 580-byte message:
// each message takes as many as fit, the first after the opening SOA, the
// last before the closing one.
TEST(Axfr, FillsEachMessageWithASetTooLargeForOne) {
  std::vector<std::string> ts;
  for (int i = 0; i < 10; ++i) ts.push_back(std::string(static_cast<std::size_t>(100 + i), static_cast<char>('a' + i)));
  const auto big = name("big.zone.test");
  const ax::t zt{soa(3), nm::singleton(big, txt_b(ts))};
  constexpr int max = 580;
  auto msgs = ax::encode_reply([] { return new_message(); }, max, zone, zt);
  ASSERT_TRUE(msgs.has_value());
  ASSERT_EQ(msgs->size(), 3u);
  std::vector<int> counts;
  for (const auto& m : *msgs) counts.push_back(static_cast<unsigned char>(m[7]));
  EXPECT_EQ(counts, (std::vector<int>{5, 4, 3}));
  auto parts = decode_transfer(*msgs, max, soa(3));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_TRUE(nm::equal(parts[0], nm::singleton(big, txt_b({ts[0], ts[1], ts[2], ts[3]}))));
  EXPECT_TRUE(nm::equal(parts[1], nm::singleton(big, txt_b({ts[4], ts[5], ts[6], ts[7]}))));
  EXPECT_TRUE(nm::equal(parts[2], nm::singleton(big, txt_b({ts[8], ts[9]}))));
}

// The messages of a zone holding only the first n records of a huge set
// (rrs, in set order, each a set of its own) under big.zone.test, laid out
// as the rule reads: each message takes records while the next still fits,
// the first after the opening SOA.  When the closing SOA does not fit after
// the last, it takes the last message's records with it, or, when they do
// not fit a message together, the fewest first records stay behind and the
// rest goes on with the SOA.  Each message is a run [from, to).
struct layout {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  bool split = false;  // the closing SOA took records from the last message
};

layout lay_out(const std::vector<rm::b>& rrs, std::size_t n, int max) {
  const auto big = name("big.zone.test");
  layout l{{{0, 0}}};
  auto w = new_message();
  rm::encode(zone, soa_b(5), *w);
  for (std::size_t i = 0; i < n; ++i) {
    const auto mark = w->here();
    rm::encode(big, rrs[i], *w);
    if (w->pos() > max) {
      w->rollback(mark);
      w = new_message();
      rm::encode(big, rrs[i], *w);
      l.runs.emplace_back(i, i);
    }
    l.runs.back().second = i + 1;
  }
  rm::encode(zone, soa_b(5), *w);
  if (w->pos() <= max) return l;
  // Whether records from..n and the closing SOA fit a message of their own.
  auto fits_with_soa = [&](std::size_t from) {
    auto m = new_message();
    for (std::size_t i = from; i < n && m->pos() <= max; ++i) rm::encode(big, rrs[i], *m);
    if (m->pos() <= max) rm::encode(zone, soa_b(5), *m);
    return m->pos() <= max;
  };
  // The fewest first records that stay: none of the first message's, one
  // at least of a later one's.
  std::size_t k = l.runs.back().first + (l.runs.size() > 1 ? 1 : 0);
  while (!fits_with_soa(k)) ++k;
  l.runs.back().second = k;
  l.runs.emplace_back(k, n);
  l.split = true;
  return l;
}

// Sets of a few hundred to a few thousand records, far too large for one
// message, against messages laid out as the rule reads, whole and cut after
// a full message so that the closing SOA must take records from it.  Names
// that compress against the question, against one another or not at all
// make records whose size depends on what the message holds already.
TEST(Axfr, FillsEachMessageWithAHugeSet) {
  const auto big = name("big.zone.test");
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  rm::Ipv4_set as;
  for (int i = 0; i < 1500; ++i) as.insert(base::ip::v4::of_int32(0xc0000200u + static_cast<unsigned>(i)));
  rm::Ns_set ns;
  for (int i = 0; i < 1000; ++i)
    ns.insert(name(i % 3 == 0   ? fmt::format("ns{}.zone.test", i)
                   : i % 3 == 1 ? fmt::format("ns{}.d{}.example", i, i % 97)
                                : fmt::format("{}.{}.net", std::string(static_cast<std::size_t>(pick(1, 40)), 'n'), i)));
  rm::Txt_set txt;
  for (int i = 0; i < 600; ++i)
    txt.insert(fmt::format("{}{}", i, std::string(static_cast<std::size_t>(pick(0, 300)), 't')));
  rm::Mx_set mx;
  for (int i = 0; i < 800; ++i)
    mx.insert(dns::mx::t{static_cast<std::uint16_t>(pick(0, 20)), name(fmt::format("mx{}.zone.test", pick(0, 30)))});
  struct row {
    const char* what;
    std::vector<rm::b> rrs;                    // the set's records in set order, each a set of its own
    std::function<rm::b(std::size_t)> first;  // the set of its first n records
    int max;
  };
  auto row_of = [](const char* what, auto key, const auto& set, int max) {
    std::vector<rm::b> rrs;
    for (const auto& e : set) rrs.push_back(rm::make_b(key, {300, {e}}));
    auto first = [key, set](std::size_t n) {
      std::decay_t<decltype(set)> s;
      for (auto it = set.begin(); s.size() < n; ++it) s.insert(*it);
      return rm::make_b(key, {300, std::move(s)});
    };
    return row{what, std::move(rrs), first, max};
  };
  const row rows[] = {
      row_of("A", rm::A, as, 512),
      row_of("NS", rm::Ns, ns, 1400),
      // Past 16 KiB names can no longer be pointed at.
      row_of("NS", rm::Ns, ns, 20000),
      row_of("TXT", rm::Txt, txt, 1400),
      row_of("MX", rm::Mx, mx, 700),
  };
  for (const auto& r : rows) {
    const auto whole = lay_out(r.rrs, r.rrs.size(), r.max);
    ASSERT_GE(whole.runs.size(), 2u);
    // Also cut after the first message, and after the first later message
    // that leaves no room for the closing SOA.
    std::vector<std::size_t> counts{r.rrs.size(), whole.runs[0].second};
    for (std::size_t m = 1; m + 1 < whole.runs.size(); ++m)
      if (lay_out(r.rrs, whole.runs[m].second, r.max).split) {
        counts.push_back(whole.runs[m].second);
        break;
      }
    for (const std::size_t n : counts) {
      SCOPED_TRACE(fmt::format("{} records of {} at {}", n, r.what, r.max));
      const auto l = lay_out(r.rrs, n, r.max);
      std::vector<std::string> want;
      for (std::size_t m = 0; m < l.runs.size(); ++m) {
        std::vector<std::pair<dn::t, rm::b>> in;
        if (m == 0) in.emplace_back(zone, soa_b(5));
        for (std::size_t i = l.runs[m].first; i < l.runs[m].second; ++i) in.emplace_back(big, r.rrs[i]);
        if (m + 1 == l.runs.size()) in.emplace_back(zone, soa_b(5));
        want.push_back(message(in));
      }
      const auto got = ax::encode_reply([] { return new_message(); }, r.max, zone, ax::t{soa(5), nm::singleton(big, r.first(n))});
      ASSERT_TRUE(got.has_value());
      ASSERT_EQ(got->size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(to_hex(got->at(i)), to_hex(want[i])) << "message " << i;
    }
  }
}

// Huge sets at the limits of TCP, of a small message and of a UDP reply:
// the transfer takes at most the messages that the bytes of its records
// need (each record measured alone after the header and question) and two
// more, each within the limit, and decodes back to the zone.
TEST(Axfr, SendsAHugeSetInAsFewMessagesAsItsBytesNeed) {
  const auto big = name("big.zone.test");
  rm::Ipv4_set as;
  for (int i = 0; i < 100000; ++i) as.insert(base::ip::v4::of_int32(0x0a000000u + static_cast<unsigned>(i)));
  rm::Ipv4_set few_as;
  for (int i = 0; i < 500; ++i) few_as.insert(base::ip::v4::of_int32(0x0a000000u + static_cast<unsigned>(i)));
  rm::Ns_set ns;
  for (int i = 0; i < 10000; ++i) ns.insert(name(fmt::format("ns{}.zone.test", i)));
  rm::Txt_set txt;
  for (int i = 0; i < 2000; ++i) {
    auto t = std::to_string(i);
    t.resize(201, 't');  // 202 bytes of record data
    txt.insert(std::move(t));
  }
  struct row {
    const char* what;
    rm::b set;
    std::int64_t bytes;  // of its records, each alone after the header and question
    int max;
  };
  auto row_of = [&](const char* what, auto key, const auto& set, int max) {
    auto w = new_message();
    const auto start = w->here();
    std::int64_t bytes = 0;
    for (const auto& e : set) {
      rm::encode(big, rm::make_b(key, {300, {e}}), *w);
      bytes += w->pos() - start.pos;
      w->rollback(start);
    }
    return row{what, rm::make_b(key, {300, set}), bytes, max};
  };
  const row rows[] = {
      row_of("100 000 A", rm::A, as, 65535),
      row_of("10 000 NS", rm::Ns, ns, 65535),
      row_of("2 000 TXT", rm::Txt, txt, 5000),
      row_of("500 A", rm::A, few_as, 400),
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(fmt::format("{} at {}", r.what, r.max));
    const ax::t zt{soa(5), nm::singleton(big, r.set)};
    const auto msgs = ax::encode_reply([] { return new_message(); }, r.max, zone, zt);
    ASSERT_TRUE(msgs.has_value());
    const std::int64_t usable = r.max - size_of({});
    EXPECT_LE(static_cast<std::int64_t>(msgs->size()), (r.bytes + usable - 1) / usable + 2);
    const auto parts = decode_transfer(*msgs, r.max, soa(5));
    ASSERT_EQ(parts.size(), msgs->size());
    EXPECT_TRUE(nm::equal(merged(parts), zt.data));
  }
}

TEST(Axfr, ClosingSoaNeverStandsAlone) {
  const auto www = name("www.zone.test");
  {
    // One byte short of the whole zone: the closing SOA just misses, and the
    // last set (www A) goes with it.
    const ax::t zt{soa(5), zone_of({{www, a_b("192.0.2.1")}, {zone, mx_b()}})};
    auto whole = new_message();
    ax::encode(*whole, zone, zt);
    const int max = whole->pos() - 1;
    auto msgs = ax::encode_reply([] { return new_message(); }, max, zone, zt);
    ASSERT_TRUE(msgs.has_value());
    ASSERT_EQ(msgs->size(), 2u);
    EXPECT_EQ(msgs->at(0), message({{zone, soa_b(5)}, {zone, mx_b()}}));
    EXPECT_EQ(msgs->at(1), message({{www, a_b("192.0.2.1")}, {zone, soa_b(5)}}));
    auto parts = decode_transfer(*msgs, max, soa(5));
    EXPECT_TRUE(nm::equal(merged(parts), zt.data));
  }
  {
    // The last set fills a message alone, so nothing fits beside the
    // closing SOA: the set is divided, its first records filling the
    // message before (all but one of them fit there), the rest going on
    // with the SOA.
    const auto big = name("big.zone.test");
    std::vector<std::string> ts;
    for (int i = 0; i < 5; ++i) ts.push_back(std::string(60, static_cast<char>('a' + i)));
    const ax::t zt{soa(5), nm::singleton(big, txt_b(ts))};
    const int max = size_of({{big, txt_b(ts)}});
    auto msgs = ax::encode_reply([] { return new_message(); }, max, zone, zt);
    ASSERT_TRUE(msgs.has_value());
    ASSERT_EQ(msgs->size(), 2u);
    EXPECT_EQ(msgs->at(0), message({{zone, soa_b(5)}, {big, txt_b({ts[0], ts[1], ts[2], ts[3]})}}));
    EXPECT_EQ(msgs->at(1), message({{big, txt_b({ts[4]})}, {zone, soa_b(5)}}));
    auto parts = decode_transfer(*msgs, max, soa(5));
    EXPECT_TRUE(nm::equal(merged(parts), zt.data));
  }
  {
    // Neither set fits a message beside the closing SOA: the last (ten TXT
    // records) is divided.  Its first record fills the room that the other
    // (one 274-byte TXT record) leaves, the fewest next records whose rest
    // fits beside the SOA stay in a message of their own.
    const auto big = name("big.zone.test"), other = name("a.zone.test");
    std::vector<std::string> ts;
    for (int i = 0; i < 10; ++i) ts.push_back(std::string(20, static_cast<char>('a' + i)));
    const auto x = txt_b({std::string(274, 'x')});
    const ax::t zt{soa(5), zone_of({{other, x}, {big, txt_b(ts)}})};
    const int max = size_of({{big, txt_b(ts)}});
    auto msgs = ax::encode_reply([] { return new_message(); }, max, zone, zt);
    ASSERT_TRUE(msgs.has_value());
    ASSERT_EQ(msgs->size(), 4u);
    EXPECT_EQ(msgs->at(0), message({{zone, soa_b(5)}}));
    EXPECT_EQ(msgs->at(1), message({{other, x}, {big, txt_b({ts[0]})}}));
    EXPECT_EQ(msgs->at(2), message({{big, txt_b({ts[1]})}}));
    EXPECT_EQ(msgs->at(3), message({{big, txt_b({ts[2], ts[3], ts[4], ts[5], ts[6], ts[7], ts[8], ts[9]})}, {zone, soa_b(5)}}));
    auto parts = decode_transfer(*msgs, max, soa(5));
    EXPECT_TRUE(nm::equal(merged(parts), zt.data));
  }
  {
    // An empty zone whose two SOAs do not fit one message cannot be sent.
    const int max = size_of({{zone, soa_b(5)}, {zone, soa_b(5)}}) - 1;
    auto r = ax::encode_reply([] { return new_message(); }, max, zone, ax::t{soa(5), {}});
    EXPECT_EQ(r.error(), dns::Msg{"unable to split resource record"});
    auto ok = ax::encode_reply([] { return new_message(); }, max + 1, zone, ax::t{soa(5), {}});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->size(), 1u);
  }
}

// Brute force over every way of sharing a small zone's records out among
// messages: each record goes whole into one message, the first message
// opens with the SOA (possibly alone), the last closes with it beside at
// least one record, or one message holds everything between the two SOAs.
// Finds whether the zone can be sent within max bytes a message, and the
// fewest record sets that any way of sending it divides between messages.
class oracle {
 public:
  struct record {
    dn::t owner;
    rm::b rr;  // one record
    int set;   // index of its record set
  };

  oracle(const std::vector<record>& rrs, int sets, const dns::soa::t& s, int max)
      : rrs_(rrs), sets_(sets), soa_(s), max_(max), w_(new_message()), start_(w_->here()) {}

  // The fewest divided sets, or none when the zone cannot be sent.
  std::optional<int> fewest_divided() {
    const int n = static_cast<int>(rrs_.size());
    if (fits((1u << n) - 1, Whole)) return 0;
    std::optional<int> best;
    // Every partition into blocks, as a block number per record.
    std::array<int, max_records> block{};
    do {
      int k = 0;
      std::array<unsigned, max_records> masks{};
      for (std::size_t i = 0; i < rrs_.size(); ++i) {
        masks[static_cast<std::size_t>(block[i])] |= 1u << i;
        k = std::max(k, block[i] + 1);
      }
      const int divided = divided_sets(block);
      if (best && divided >= *best) continue;
      // first: the block beside the opening SOA, or -1 for the SOA alone.
      bool ok = false;
      for (int first = -1; !ok && first < k; ++first)
        for (int last = 0; !ok && last < k; ++last) {
          if (last == first) continue;
          ok = fits(first < 0 ? 0 : masks[static_cast<std::size_t>(first)], First) &&
               fits(masks[static_cast<std::size_t>(last)], Last);
          for (int b = 0; ok && b < k; ++b)
            if (b != first && b != last) ok = fits(masks[static_cast<std::size_t>(b)], Mid);
        }
      if (ok) best = divided;
    } while (next_partition(block, n));
    return best;
  }

  static constexpr int max_records = 6;

 private:
  enum where { First, Mid, Last, Whole };

  // The next restricted growth string: block[i] is at most one more than
  // every block before it.
  static bool next_partition(std::array<int, max_records>& block, int n) {
    for (int i = n - 1; i > 0; --i) {
      if (block[static_cast<std::size_t>(i)] <= *std::max_element(block.begin(), block.begin() + i)) {
        ++block[static_cast<std::size_t>(i)];
        std::fill(block.begin() + i + 1, block.begin() + n, 0);
        return true;
      }
    }
    return false;
  }

  int divided_sets(const std::array<int, max_records>& block) const {
    std::array<int, max_records> seen{};
    seen.fill(-1);
    unsigned divided = 0;
    for (std::size_t i = 0; i < rrs_.size(); ++i) {
      const auto set = static_cast<std::size_t>(rrs_[i].set);
      if (seen[set] >= 0 && seen[set] != block[i]) divided |= 1u << set;
      seen[set] = block[i];
    }
    return std::popcount(divided);
  }

  // Whether a message holding the records of mask, framed as w says, fits.
  bool fits(unsigned mask, where w) {
    auto& memo = memo_[w][mask];
    if (memo >= 0) return memo == 1;
    auto& data = data_[mask];
    if (!data) {
      data.emplace();
      for (std::size_t i = 0; i < rrs_.size(); ++i)
        if (mask & (1u << i)) nm::add_to(*data, rrs_[i].owner, rm::b(rrs_[i].rr));
    }
    if (w == Whole)
      ax::encode(*w_, zone, ax::t{soa_, *data});
    else
      ax::encode_partial(*w_, zone, w == First ? ax::pos{ax::First{soa_}} : w == Last ? ax::pos{ax::Last{soa_}} : ax::pos{ax::Mid{}},
                         *data);
    const bool ok = w_->pos() <= max_;
    w_->rollback(start_);
    memo = ok ? 1 : 0;
    return ok;
  }

  const std::vector<record>& rrs_;
  int sets_;
  dns::soa::t soa_;
  int max_;
  std::unique_ptr<dns::wire::writer> w_;
  dns::wire::writer::mark start_;
  std::array<std::optional<nm::t>, 1u << max_records> data_;  // the records of each mask
  std::array<std::array<signed char, 1u << max_records>, 4> memo_ = [] {
    std::array<std::array<signed char, 1u << max_records>, 4> m{};
    for (auto& a : m) a.fill(-1);
    return m;
  }();
};

// What a split transfer holds, or why it is not a sound one: a message
// over max, a message that does not decode, the wrong positions, a closing
// SOA alone, records lost, added or repeated, or two neighbouring messages
// whose records would fit one (framed as the two were): a message wasted.
struct transfer {
  std::string fault;
  int divided = 0;  // record sets found in more than one message
};

transfer check_transfer(const std::vector<std::string>& msgs, int max, const ax::t& z, int records) {
  std::vector<nm::t> parts;
  int ancount = 0;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    const auto& m = msgs[i];
    if (static_cast<int>(m.size()) > max) return {fmt::format("message {} has {} bytes", i, m.size())};
    ancount += (static_cast<unsigned char>(m[6]) << 8) | static_cast<unsigned char>(m[7]);
    auto d = decode(m);
    if (!d) return {fmt::format("message {} does not decode", i)};
    if (const auto* whole = std::get_if<ax::t>(&d->reply)) {
      if (msgs.size() != 1) return {fmt::format("message {} of {} holds both SOAs", i, msgs.size())};
      parts.push_back(whole->data);
      if (dns::soa::compare(whole->soa, z.soa) != 0) return {"another SOA"};
      continue;
    }
    const auto& p = std::get<ax::partial>(d->reply);
    const ax::pos want = i == 0 ? ax::pos{ax::First{z.soa}} : i + 1 == msgs.size() ? ax::pos{ax::Last{z.soa}} : ax::pos{ax::Mid{}};
    if (!ax::equal(p.pos, want)) return {fmt::format("message {} of {} at position {}", i, msgs.size(), p.pos.index())};
    if (i > 0 && p.data.empty()) return {"the closing SOA alone"};
    parts.push_back(p.data);
  }
  if (ancount != records + 2) return {fmt::format("{} records sent for {}", ancount, records + 2)};
  if (!nm::equal(merged(parts), z.data)) return {"records differ"};
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto both = merged({parts[i], parts[i + 1]});
    const bool first = i == 0, last = i + 2 == parts.size();
    auto w = new_message();
    if (first && last)
      ax::encode(*w, zone, ax::t{z.soa, both});
    else
      ax::encode_partial(*w, zone, first ? ax::pos{ax::First{z.soa}} : last ? ax::pos{ax::Last{z.soa}} : ax::pos{ax::Mid{}}, both);
    if (w->pos() <= max) return {fmt::format("messages {} and {} of {} fit one", i, i + 1, parts.size())};
  }
  transfer t;
  for (const auto& [owner, rrs] : z.data)
    for (const auto& b : rrs.bindings()) {
      int holders = 0;
      for (const auto& p : parts) holders += nm::find(p, owner.name(), rm::key_of(b)) != nullptr;
      t.divided += holders > 1;
    }
  return t;
}

// Small zones of A and TXT sets under three names, each against a limit
// between just short of its opening SOA and just past the whole zone in one
// message.  Every zone that can be sent is sent, soundly, with no more sets
// divided than any way of sending it needs and no message that its
// neighbour could have taken; every other is refused.
TEST(Axfr, SplitsSmallZonesAsABruteForceSearchAllows) {
  std::mt19937 rng(20240611);
  const dn::t owners[] = {zone, name("a.zone.test"), name("bb.zone.test")};
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int sent = 0, refused = 0, faults = 0;
  std::string first_fault;
  for (int round = 0; round < 3000; ++round) {
    // Distinct records; those of one owner and type make one set.
    std::vector<oracle::record> rrs;
    std::map<std::pair<int, int>, int> set_of;
    const int n = pick(0, oracle::max_records);
    for (int i = 0; i < n; ++i) {
      const int o = pick(0, 2);
      const bool txt = pick(0, 3) > 0;
      const auto key = std::pair{o, txt ? 1 : 0};
      const int set = set_of.try_emplace(key, static_cast<int>(set_of.size())).first->second;
      const auto& owner = owners[o];
      if (txt)
        rrs.push_back({owner, txt_b({fmt::format("{}{}", static_cast<char>('a' + i), std::string(static_cast<std::size_t>(pick(0, 110)), 'x'))}), set});
      else
        rrs.push_back({owner, a_b(fmt::format("192.0.2.{}", i)), set});
    }
    nm::t data;
    for (const auto& r : rrs) nm::add_to(data, r.owner, rm::b(r.rr));
    const ax::t z{soa(7), data};
    const int lo = size_of({{zone, soa_b(7)}}) - 3;
    auto whole = new_message();
    ax::encode(*whole, zone, z);
    const int max = pick(lo, whole->pos() + 3);

    oracle o(rrs, static_cast<int>(set_of.size()), z.soa, max);
    const auto need = o.fewest_divided();
    const auto got = ax::encode_reply([] { return new_message(); }, max, zone, z);
    std::string fault;
    if (!need) {
      ++refused;
      if (got) fault = "sent a zone that cannot be sent";
      else if (got.error() != dns::Msg{"unable to split resource record"}) fault = got.error().text;
    } else {
      ++sent;
      if (!got) {
        fault = "refused a zone that can be sent";
      } else {
        const auto t = check_transfer(*got, max, z, n);
        if (!t.fault.empty()) fault = t.fault;
        else if (t.divided != *need) fault = fmt::format("{} sets divided where {} must be", t.divided, *need);
      }
    }
    if (!fault.empty() && faults++ == 0) first_fault = fmt::format("{} (max {}): {}", fault, max, z);
  }
  EXPECT_EQ(faults, 0) << first_fault;
  EXPECT_GT(sent, 0);
  EXPECT_GT(refused, 0);
}

TEST(Axfr, UnsplittableRecordFails) {
  const auto big = name("big.zone.test");
  const ax::t zt{soa(5), nm::singleton(big, txt_b({std::string(200, 'x')}))};
  auto r = ax::encode_reply([] { return new_message(); }, 200, zone, zt);
  EXPECT_EQ(r.error(), dns::Msg{"unable to split resource record"});
  // The same set spread over records of which one is too large.
  const ax::t two{soa(5), nm::singleton(big, txt_b({"small", std::string(200, 'x')}))};
  EXPECT_EQ(ax::encode_reply([] { return new_message(); }, 200, zone, two).error(),
            dns::Msg{"unable to split resource record"});
  // An opening SOA that does not fit an empty message.
  EXPECT_EQ(ax::encode_reply([] { return new_message(); }, 40, zone, ax::t{soa(5), {}}).error(),
            dns::Msg{"unable to split resource record"});
  // A writer whose buffer ends before max_size: the record that runs past it
  // is rolled back like one past max_size.
  auto small = [] {
    auto w = std::make_unique<dns::wire::writer>(dns::wire::writer_options{.limit = 300});
    auto full = new_message();
    w->bytes(full->bytes());
    return w;
  };
  const ax::t three{soa(5), nm::singleton(big, txt_b({std::string(150, 'a'), std::string(150, 'b')}))};
  auto msgs = ax::encode_reply(small, 65535, zone, three);
  ASSERT_TRUE(msgs.has_value());
  auto parts = decode_transfer(*msgs, 300, soa(5));
  EXPECT_TRUE(nm::equal(merged(parts), three.data));
}

}  // namespace
