// Every record type of the record map through every direction of its public
// interface: wire to value, value back to wire, zone-file text and the DNSSEC
// canonical form; then a representative refusal of each type that has one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dns/rr_map.hpp"
#include "support/hex.hpp"

namespace {

namespace rm = dns::rr_map;
namespace dn = base::domain_name;
using test_support::hex;
using test_support::to_hex;

// Two bytes, big-endian.
std::string u16(std::size_t n) { return {static_cast<char>(n >> 8 & 0xff), static_cast<char>(n & 0xff)}; }

// TTL 3600, RDLENGTH and the record data: what rm::decode reads at offset 0,
// so record data starts at offset 6.
std::string frame(std::string_view rdata) { return "00 00 0e 10"_hex + u16(rdata.size()) + std::string(rdata); }

// Turns an error into text for the failure messages and for comparing refusals.
std::string err_text(const dns::decode_err& e) { return base::pretty::to_string(dns::pp_err, e); }

// One record of one type, with the form expected in each direction. An empty compressed or
// canonical field is replaced by the wire bytes when the row is checked, so fill these in just
// where the bytes differ.
struct row {
  std::string_view key;           // as rm::of_string reads it
  // Its case matters, since the text must show it unchanged. It is also the one name in the table
  // when the data is encoded, so it decides what can be compressed.
  std::string_view owner;
  std::string presentation;       // the record data as given to dnspython
  // Written without pointers, because the test decodes the data alone, with no owner name in the
  // table that a pointer could reach.
  std::string_view wire;          // dnspython's to_wire(), uncompressed
  // The record data written after the owner with a fresh compression table,
  // as dnspython writes it; empty when that is `wire` unchanged.
  std::string_view compressed;
  // Includes the owner and the TTL and is built without an origin, so names are absolute and end
  // in a dot.
  std::string text;               // rm::text(owner, value), exact
  // In the NS row the target 53 55 42 (SUB) becomes 73 75 62 (sub), and the name is written in
  // full where the compressed form has c000.
  std::string_view canonical;     // dnspython's to_digestable(); empty when that is `wire`
};

// Defined ahead of the rows because they are built from it. Globals in one source file are
// initialised in the order they appear, so moving it below them would have them read a string that
// is not yet constructed.
const std::string a255(255, 'a');

// Hex from dnspython 2.3 (Debian's python3-dnspython).
const row rows[] = {
    // The record's TTL is the SOA's minimum (300), not the 3600 read.
    {"SOA", "Zone.TEST.", "NS1.Zone.TEST. Hostmaster.zone.test. 2024010101 7200 3600 1209600 300",
     "034e5331045a6f6e650454455354000a486f73746d6173746572047a6f6e6504746573740078a3f17500001c2000000e1000"
     "1275000000012c",
     "034e5331c0000a486f73746d6173746572c00078a3f17500001c2000000e10001275000000012c",
     "Zone.TEST.\t300\tSOA\tNS1.Zone.TEST.\tHostmaster.zone.test.\t2024010101\t7200\t3600\t1209600\t300",
     "036e7331047a6f6e650474657374000a686f73746d6173746572047a6f6e6504746573740078a3f17500001c2000000e1000"
     "1275000000012c"},
    {"NS", "Sub.Zone.Test.", "ns.SUB.zone.test.",
     "026e7303535542047a6f6e65047465737400",
     "026e73c000",
     "Sub.Zone.Test.\t3600\tNS\tns.SUB.zone.test.",
     "026e7303737562047a6f6e65047465737400"},
    {"MX", "Mail.Test.", "10 MX1.mail.TEST.",
     "000a034d5831046d61696c045445535400",
     "000a034d5831c000",
     "Mail.Test.\t3600\tMX\t10\tMX1.mail.TEST.",
     "000a036d7831046d61696c047465737400"},
    {"CNAME", "www.zone.test.", "Target.Example.ORG.",
     "06546172676574074578616d706c65034f524700",
     "",
     "www.zone.test.\t3600\tCNAME\tTarget.Example.ORG.",
     "06746172676574076578616d706c65036f726700"},
    {"A", "host.zone.test.", "192.0.2.1",
     "c0000201",
     "",
     "host.zone.test.\t3600\tA\t192.0.2.1",
     ""},
    {"AAAA", "host.zone.test.", "2001:db8::1:2",
     "20010db8000000000000000000010002",
     "",
     "host.zone.test.\t3600\tAAAA\t2001:db8::1:2",
     ""},
    {"PTR", "1.2.0.192.in-addr.arpa.", "Host.Zone.Test.",
     "04486f7374045a6f6e65045465737400",
     "",
     "1.2.0.192.in-addr.arpa.\t3600\tPTR\tHost.Zone.Test.",
     "04686f7374047a6f6e65047465737400"},
    // The target shares the owner's suffix but is never compressed (RFC
    // 2782), though dnspython compresses it.
    {"SRV", "_sip._udp.Zone.Test.", "10 20 5060 SIP.Zone.Test.",
     "000a001413c403534950045a6f6e65045465737400",
     "",
     "_sip._udp.Zone.Test.\t3600\tSRV\t10\t20\t5060\tSIP.Zone.Test.",
     "000a001413c403736970047a6f6e65047465737400"},
    // SVCB and HTTPS targets and NSEC next names keep their case in the
    // canonical form, as in dnspython (RFC 3597 section 7, RFC 6840 section
    // 5.1); the signing-input tests have mixed-case names.
    {"SVCB", "_8443._foo.Api.Test.",
     "1 svc.api.test. mandatory=alpn,port alpn=h2,h3 port=8443 ipv4hint=192.0.2.1,192.0.2.2 ipv6hint=2001:db8::1 "
     "key65000=abc",
     "000103737663036170690474657374000000000400010003000100060268320268330003000220fb00040008c0000201c000"
     "02020006001020010db8000000000000000000000001fde80003616263",
     "",
     "_8443._foo.Api.Test.\t3600\tSVCB\t1\tsvc.api.test.\tmandatory=alpn,port alpn=h2,h3 port=8443 "
     "ipv4hint=192.0.2.1,192.0.2.2 ipv6hint=2001:db8::1 key65000=abc",
     ""},
    {"HTTPS", "Www.Example.TEST.", "1 . alpn=h3 no-default-alpn port=443",
     "00010000010003026833000200000003000201bb",
     "",
     "Www.Example.TEST.\t3600\tHTTPS\t1\t.\talpn=h3 no-default-alpn port=443",
     ""},
    {"HTTPS", "Example.TEST.", "0 cdn.example.test.",
     "00000363646e076578616d706c65047465737400",
     "",
     "Example.TEST.\t3600\tHTTPS\t0\tcdn.example.test.\t",
     ""},
    {"DNSKEY", "Zone.TEST.",
     "257 3 13 mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==",
     "0101030d99db2cc14cabdc33d6d77da63a2f15f71112584f234e8d1dc428e39e8a4a97e1aa271a555dc90701e17e2a4c4b6f"
     "120b7c32d44f4ac02bd894cf2d4be7778a19",
     "",
     "Zone.TEST.\t3600\t\tDNSKEY\t257\t3\t13\t"
     "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+ KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==",
     ""},
    {"CAA", "zone.test.", "128 issue \"ca.example.net; account=230123\"",
     "8005697373756563612e6578616d706c652e6e65743b206163636f756e743d323330313233",
     "",
     "zone.test.\t3600\tCAA\t128\tissue\t\"ca.example.net; account=230123\"",
     ""},
    {"TLSA", "_443._tcp.www.zone.test.", "3 1 1 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
     "0301010123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
     "",
     "_443._tcp.www.zone.test.\t3600\tTLSA\t3\t1\t1\t"
     "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01234567 89ABCDEF",
     ""},
    {"SSHFP", "host.zone.test.", "4 2 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
     "04020123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
     "",
     "host.zone.test.\t3600\tSSHFP\t4\t2\t0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01234567 89ABCDEF",
     ""},
    {"TXT", "Txt.Zone.Test.", "\"v=spf1 -all\"",
     "0b763d73706631202d616c6c",
     "",
     "Txt.Zone.Test.\t3600\tTXT\t\"v=spf1 -all\"",
     ""},
    // 256 bytes: a full 255-byte string, then one of 1.
    {"TXT", "long.zone.test.", "\"" + a255 + "\" \"b\"",
     "ff61616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161"
     "6161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161"
     "6161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161"
     "6161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161"
     "6161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161"
     "6161616161610162",
     "",
     "long.zone.test.\t3600\tTXT\t\"" + a255 + "b\"",
     ""},
    {"DS", "Zone.TEST.", "2371 13 2 1f987cc6583e92df0890718c42a7a5ac1b3e3b1dd0e2c9ff9e5e7c8a2fb1bb2c",
     "09430d021f987cc6583e92df0890718c42a7a5ac1b3e3b1dd0e2c9ff9e5e7c8a2fb1bb2c",
     "",
     "Zone.TEST.\t3600\tDS\t2371\t13\t2\t1F987CC6583E92DF0890718C42A7A5AC1B3E3B1DD0E2C9FF9E5E7C8A 2FB1BB2C",
     ""},
    // The signer shares the owner's suffix but is never compressed.
    {"RRSIG", "Host.Zone.TEST.",
     "A 13 3 3600 20240102030405 20231201000000 2371 Zone.TEST. "
     "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==",
     "00010d0300000e1065937d25656922000943045a6f6e6504544553540099db2cc14cabdc33d6d77da63a2f15f71112584f23"
     "4e8d1dc428e39e8a4a97e1aa271a555dc90701e17e2a4c4b6f120b7c32d44f4ac02bd894cf2d4be7778a19",
     "",
     "Host.Zone.TEST.\t3600\tRRSIG\tA\t13\t3\t3600\t20240102030405\t20231201000000\t2371\tZone.TEST.\t"
     "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+ KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==",
     "00010d0300000e1065937d25656922000943047a6f6e6504746573740099db2cc14cabdc33d6d77da63a2f15f71112584f23"
     "4e8d1dc428e39e8a4a97e1aa271a555dc90701e17e2a4c4b6f120b7c32d44f4ac02bd894cf2d4be7778a19"},
    // Types in two windows (0 and 4); the next name is never compressed.  Lower-case
    // next name: see the SVCB row.
    {"NSEC", "Alpha.Zone.TEST.", "beta.zone.test. A NS SOA MX TXT AAAA RRSIG NSEC DNSKEY TYPE1234",
     "0462657461047a6f6e65047465737400000762018008000380041b0000000000000000000000000000000000000000000000"
     "00000020",
     "",
     "Alpha.Zone.TEST.\t3600\tNSEC\tbeta.zone.test.\t(A NS SOA MX TXT AAAA RRSIG NSEC DNSKEY TYPE1234)",
     ""},
    {"NSEC3", "2T7B4G4VSA5SMI47K61MV5BV1A22BOJR.zone.test.", "1 1 12 AABBCCDD 2T7B4G4VSA5SMI47K61MV5BV1A22BOJR A RRSIG",
     "0101000c04aabbccdd14174eb2409fe28bcb4887a1836f957f0a8425e27b0006400000000002",
     "",
     "2T7B4G4VSA5SMI47K61MV5BV1A22BOJR.zone.test.\t3600\tNSEC3\t1\t1\t12\tAABBCCDD\t"
     "174EB2409FE28BCB4887A1836F957F0A8425E27B\tA RRSIG",
     ""},
    {"LOC", "host.zone.test.", "42 21 43.528 N 71 06 18.000 W -24.00m 30m 10000m 10m",
     "00331613891704e870be15f000988d20",
     "",
     "host.zone.test.\t3600\tLOC\t42 21 43.528 N 71 6 18 W -24m 30m 10000m 10m",
     ""},
    {"LOC", "syd.zone.test.", "33 51 35.000 S 151 12 40.500 E 58.25m 1m 200m 5m",
     "0012245278bc07a8a07248340098ad41",
     "",
     "syd.zone.test.\t3600\tLOC\t33 51 35 S 151 12 40.5 E 58.25m 1m 200m 5m",
     ""},
    {"NULL", "null.zone.test.", "\\# 4 deadbeef",
     "deadbeef",
     "",
     "null.zone.test.\t3600\tNULL\tdead beef",
     ""},
    {"TYPE65280", "priv.zone.test.", "\\# 3 010203",
     "010203",
     "",
     "priv.zone.test.\t3600\tTYPE65280\t\\# 3 010203",
     ""},
};

// Each row is decoded once, and that one value then feeds the encoder, the text and the canonical
// form. A decoding mistake can therefore also show up as a failure in the later checks.
TEST(RrTable, EveryTypeEveryDirection) {
  for (const auto& r : rows) {
    // Names the row in the message of any check that fails in this pass. Type and owner are not
    // enough, as HTTPS, TXT and LOC have two rows each, so the data is added.
    SCOPED_TRACE(std::string(r.key) + " " + std::string(r.owner) + " " + r.presentation);
    auto key = rm::of_string(r.key);
    // Stops the whole test, not just this row, because the lines below use the key. The same goes
    // for the other ASSERT checks in the loop.
    ASSERT_TRUE(key) << key.error().text;
    auto owner = dn::of_string(r.owner);
    ASSERT_TRUE(owner) << owner.error().text;
    const std::string rdata = hex(r.wire);

    // Wire to value.
    dns::name::offset_map m;
    // The frame has no owner, type or class: the TTL is at offset 0 and the type is passed as the
    // key.
    auto d = rm::decode(m, frame(rdata), 0, *key);
    ASSERT_TRUE(d) << err_text(d.error());
    // Six header bytes plus the data, so the decoder must have read right up to the end; an A
    // record ends at 6 + 4 = 10.
    EXPECT_EQ(d->second, static_cast<int>(6 + rdata.size()));
    // The value carries its own type, and for TYPE65280 its number too, so the key has to be
    // recoverable from it.
    EXPECT_EQ(rm::key_of(d->first), *key);

    // Value to wire: owner, type, class, TTL, RDLENGTH, then the record data.
    std::string buf(1024, '\0');
    // Starts empty, so the owner is written in full at offset 0 and is the first name that the
    // data can point to.
    dns::name::name_offset_map nm;
    auto [end, count] = rm::encode(*owner, d->first, nm, buf, 0);
    EXPECT_EQ(count, 1);
    // The buffer is larger than the record, so it is cut at the returned end; otherwise unused
    // zero bytes would be compared too.
    const std::string rec = buf.substr(0, static_cast<std::size_t>(end));
    const std::size_t at = owner->wire_size();
    // Matching for compression ignores case. In the NS row ns.SUB.zone.test. under the owner
    // Sub.Zone.Test. becomes 02 6e 73 c0 00, which points to the owner even though its letters
    // differ.
    const std::string want = r.compressed.empty() ? rdata : hex(r.compressed);
    // Ten bytes follow the owner: type 2, class 2, TTL 4 and RDLENGTH 2. If the record were
    // shorter, the substr calls below could throw and hide the real failure.
    ASSERT_GE(rec.size(), at + 10);
    // Type and class, the class being 1. The TTL at at + 4 is not compared here; it shows in the
    // text, as 300 for the SOA row and 3600 for the others.
    EXPECT_EQ(to_hex(rec.substr(at, 4)), to_hex(u16(static_cast<std::size_t>(rm::to_int(*key))) + u16(1)));
    // RDLENGTH must count the bytes as written, after compression: the NS row has 18 bytes of data
    // uncompressed but 5 here, so 00 05. The encoder cannot settle it before the names are
    // written.
    EXPECT_EQ(to_hex(rec.substr(at + 8, 2)), to_hex(u16(want.size())));
    EXPECT_EQ(to_hex(rec.substr(at + 10)), to_hex(want));

    // Zone-file text.
    EXPECT_EQ(rm::text(*owner, d->first), r.text);

    // Canonical form: the record data as DNSSEC signs it.
    auto recs = rm::encode_dnssec(3600, *owner, rm::canonical(d->first));
    // One entry per record of the set. Each row holds a single record, so there must be exactly
    // one, and the line below may index it.
    ASSERT_EQ(recs.size(), 1u);
    // Each entry is a buffer with the offset at which its record data begins. What comes before
    // that offset is skipped, so this table compares the data alone.
    const auto& [off, bytes] = recs[0];
    EXPECT_EQ(to_hex(bytes.substr(static_cast<std::size_t>(off))),
              to_hex(r.canonical.empty() ? rdata : hex(r.canonical)));
  }
}

// Record data that must be refused, with the exact error. Since the framed RDLENGTH is the true
// size of the data, a Partial here means that a field inside the record ran out, not that the
// record itself was cut short.
struct refusal {
  std::string_view key;
  // Says what is wrong with the data. It appears only in the trace message and keeps apart the
  // rows that share a type.
  std::string_view what;
  std::string_view rdata;  // hex, framed at offset 6
  // Offsets count the six header bytes. The MX exchange follows a two-byte preference, so it is
  // reported at 6 + 2 = 8, and the SRV target follows three two-byte fields, at 6 + 6 = 12.
  dns::decode_err err;
};

// The NS, MX and SRV rows share this message, which quotes the decoded name. It stands before the
// table because the rows copy it while they are being initialised.
const std::string sip_host = "invalid hostname _sip.zone.test: invalid host name";

// An error points at the field that is wrong. A port of 3 bytes is reported at its length field: 6
// + priority 2 + root 1 + key 2 = 11. A repeated port is reported at the second key, 6 bytes after
// the first at 9, so 15. An ipv4hint of 5 bytes is Partial because its second address is cut off,
// while data left over after a complete A record is Leftover at 6 + 4 = 10.
const refusal refusals[] = {
    {"SOA", "minimum cut to 2 bytes", "00 00 00000001 00000002 00000003 00000004 0000", dns::Partial{}},
    {"SOA", "a byte after the minimum", "00 00 00000001 00000002 00000003 00000004 00000005 ff",
     dns::Leftover{28, "rdata"}},
    {"NS", "not a host name", "045f736970 047a6f6e65 0474657374 00", dns::Malformed{6, sip_host}},
    {"NS", "a byte after the name", "026e73 00 ff", dns::Leftover{10, "rdata"}},
    {"MX", "exchange not a host name", "000a 045f736970 047a6f6e65 0474657374 00", dns::Malformed{8, sip_host}},
    {"CNAME", "label tag 0x40", "40", dns::Malformed{6, "label tag 0x40"}},
    // Offset 0 holds the TTL, not a name: pointers reach only names decoded before.
    {"CNAME", "pointer to no name", "c000", dns::Malformed{6, "bad label offset: 0"}},
    {"A", "5 bytes", "c000020101", dns::Leftover{10, "rdata"}},
    {"A", "3 bytes", "c00002", dns::Partial{}},
    {"AAAA", "15 bytes", "20010db800000000000000000000 01", dns::Partial{}},
    {"PTR", "label past the record", "03 6162", dns::Partial{}},
    {"SRV", "target not a host name", "000a 0014 13c4 045f736970 047a6f6e65 0474657374 00",
     dns::Malformed{12, sip_host}},
    {"SRV", "cut in the port", "000a 0014 13", dns::Partial{}},
    {"SVCB", "port of 3 bytes", "0001 00 0003 0003 20fb00", dns::Malformed{11, "bad port length 3"}},
    {"SVCB", "ipv4hint of 5 bytes", "0001 00 0004 0005 c000020101", dns::Partial{}},
    {"SVCB", "value past the record", "0001 00 0001 0004 026832", dns::Partial{}},
    {"HTTPS", "no-default-alpn of 1 byte", "0001 00 0002 0001 ff", dns::Malformed{11, "bad no-default-alpn length 1"}},
    {"SVCB", "port repeated", "0001 00 0003 0002 01bb 0003 0002 01bc",
     dns::Malformed{15, "svc param keys not in strictly increasing order"}},
    {"HTTPS", "mandatory after alpn", "0001 00 0001 0003 026832 0000 0002 0001",
     dns::Malformed{16, "svc param keys not in strictly increasing order"}},
    {"DNSKEY", "protocol 2", "0101 02 0d 99db", dns::Not_implemented{8, "dnskey protocol 0x2"}},
    {"DNSKEY", "3 bytes", "0101 03", dns::Partial{}},
    {"CAA", "tag length 0", "00 00 6361", dns::Not_implemented{7, "caa tag 0x0"}},
    {"CAA", "tag length 16", "00 10 61616161616161616161616161616161", dns::Not_implemented{7, "caa tag 0x10"}},
    {"CAA", "tag past the record", "00 05 6973", dns::Partial{}},
    {"TLSA", "2 bytes", "0301", dns::Partial{}},
    {"SSHFP", "1 byte", "04", dns::Partial{}},
    {"TXT", "string past the record", "05 6162", dns::Partial{}},
    {"DS", "3 bytes", "0943 0d", dns::Partial{}},
    {"RRSIG", "cut in the signer", "0001 0d 03 00000e10 65937d25 65692200 0943 045a6f", dns::Partial{}},
    {"NSEC", "window 0 after window 1", "00 01 01 40 00 01 40", dns::Malformed{10, "block number not increasing"}},
    {"NSEC", "window of 33 bytes", "00 00 21", dns::Malformed{8, "bitmap length 33 exceeds 32"}},
    {"NSEC", "window of 0 bytes", "00 00 00", dns::Partial{}},
    {"NSEC3", "hash algorithm 2", "02 01 000c 00 00", dns::Not_implemented{6, "NSEC3 hash only SHA-1 supported"}},
    {"NSEC3", "salt past the record", "01 00 0000 05 aabb", dns::Partial{}},
    {"LOC", "version 1", "01331613891704e870be15f000988d20", dns::Malformed{6, "bad loc version 1"}},
    {"LOC", "15 bytes", "00331613891704e870be15f000988d", dns::Partial{}},
};

// Runs the same path as the first step of the table above, up to decode. The key itself must
// parse, so a misspelled type in a row fails here and is not mistaken for a refusal.
TEST(RrTable, Refusals) {
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.key) + ": " + std::string(r.what));
    auto key = rm::of_string(r.key);
    ASSERT_TRUE(key) << key.error().text;
    // New for each row, so whatever it holds afterwards was put there by this record. The NS row
    // with a spare byte matters most: its name is read completely before Leftover is found, so the
    // name has to be withheld or taken out again.
    dns::name::offset_map m;
    auto d = rm::decode(m, frame(hex(r.rdata)), 0, *key);
    // Has to stop here, since the lines below read the error, which a decoded record does not
    // have.
    ASSERT_FALSE(d);
    // Compared as text first, because a mismatch then prints two readable messages. The comparison
    // of the values after it also covers whatever the text might leave out.
    EXPECT_EQ(err_text(d.error()), err_text(r.err));
    EXPECT_EQ(d.error(), r.err);
    // A refused record leaves no names behind as pointer targets.
    EXPECT_TRUE(m.empty());
  }
}

}  // namespace
