/*
 * Pins down the EDNS OPT record: its fixed 11-byte head, the options in its record data, and the
 * rules for building, replying, ordering and printing. Most tests run a record through the local
 * encode and decode helpers and compare hex text or whole records. Decoding reports failure in two
 * ways, as an error result or as an out_of_range exception, and the decode helper folds the second
 * into Partial. Encoding refuses lengths that do not fit their 16-bit fields instead of cutting
 * them, while the plain header numbers are cut to their width.
 */
#include "dns/rr/edns.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "base/log.hpp"
#include "support/hex.hpp"
#include "support/log_capture.hpp"

namespace {

namespace edns = dns::edns;
namespace ee = dns::extended_error;
using test_support::to_hex;

// Decodes the OPT record at off the way the additional-section reader does:
// running out of bytes is Partial.
dns::result<std::pair<edns::t, int>> decode(std::string_view bytes, int off = 0) {
  // Only missing bytes arrive as an exception; a bad version or a bad owner is already an error in
  // the returned result and passes through untouched.
  try {
    return edns::decode_exn(bytes, off);
  } catch (const base::bytes::out_of_range&) {
    return dns::partial();
  }
}

std::string encode(const edns::t& v) {
  // The largest possible record is 11 + 65535 = 65546 bytes, so this buffer never limits a valid
  // one. The encoder returns the end offset, which is used to cut off the unused tail.
  std::string buf(70000, '\0');
  int end = edns::encode(v, buf, 0);
  buf.resize(static_cast<std::size_t>(end));
  return buf;
}

std::string text(const edns::t& v) { return base::pretty::to_string(v); }

using test_support::log_capture;

// Vectors written by dnspython (the OPT record at the end of a query).
const std::string do_1232 = "00 00 29 04 d0 00 00 80 00 00 00"_hex;
// Byte by byte: empty owner 00, type 00 29, payload size 05 78 (1400), extended rcode 01, version
// 00, flags 00 00, data length 00 00.
const std::string ext_rcode_1 = "00 00 29 05 78 01 00 00 00 00 00"_hex;  // extended rcode 1, payload 1400
// The data length 0x32 is 50, the sum of the options with their four-byte heads: 12 + 7 + 12 + 6 +
// 7 + 6.
const std::string six_options =
    "00 00 29 10 00 00 00 00 00 00 32"
    " 00 0f 00 08 00 0f 6e 6f 20 77 61 79"  // extended error: blocked "no way"
    " 00 03 00 03 6e 73 31"                 // nsid "ns1"
    " 00 0a 00 08 01 02 03 04 05 06 07 08"  // cookie
    " 00 0b 00 02 01 2c"                    // keepalive 300
    " 00 0c 00 03 00 00 00"                 // padding 3
    " fd e9 00 02 ab cd"_hex;               // option 65001

// The same record in memory. The leading zeros are extended rcode and version, and the options
// stand in wire order because the order is kept and compared.
edns::t six_options_record() {
  return {0,
          0,
          false,
          4096,
          {edns::Extended_error{{ee::info::Blocked, "no way"}}, edns::Nsid{"ns1"},
           edns::Cookie{"01 02 03 04 05 06 07 08"_hex}, edns::Tcp_keepalive{300}, edns::Padding{3},
           edns::Extension{65001, "ab cd"_hex}}};
}

TEST(Edns, PeerVectors) {
  struct tc {
    std::string_view what;
    edns::t v;
    std::string wire;
  } cases[] = {
      {"DO, payload 1232", edns::create({.dnssec_ok = true, .payload_size = 1232}), do_1232},
      {"extended rcode", edns::create({.extended_rcode = 1, .payload_size = 1400}), ext_rcode_1},
      {"six options", six_options_record(), six_options},
  };
  // Both encoders must agree with the peer's bytes, and decoding those bytes must give back the
  // same record and consume all of them.
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(encode(c.v)), to_hex(c.wire)) << c.what;
    EXPECT_EQ(to_hex(edns::allocate_and_encode(c.v)), to_hex(c.wire)) << c.what;
    auto r = decode(c.wire);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->first, c.v) << c.what << ": " << text(r->first);
    EXPECT_EQ(r->second, static_cast<int>(c.wire.size())) << c.what;
  }
}

TEST(Edns, DecodesAtAnOffsetAndStopsAtTheRecordsEnd) {
  // Another record follows the OPT record: the decoder reads only its own bytes.
  std::string msg = std::string(5, '\x55') + six_options + "c0 0c 00 01"_hex;
  // The end is an absolute offset: 5 + 61 = 66, just where the following record starts.
  auto r = decode(msg, 5);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, six_options_record());
  EXPECT_EQ(r->second, 5 + static_cast<int>(six_options.size()));
}

TEST(Edns, EveryTruncationIsPartial) {
  // The cuts run from the empty message to one byte short of the end, so they fall in the head, in
  // option heads and in option values.
  for (std::size_t n = 0; n < six_options.size(); ++n) {
    auto r = decode(six_options.substr(0, n));
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_EQ(r.error(), dns::decode_err{dns::Partial{}}) << n;
  }
}

TEST(Edns, OptionsMustLieInsideTheRecordData) {
  // The message goes on after the record data, so a decoder that trusted an
  // option length would read the following bytes.
  const std::string after = "00 00 00 00 00 00 00 00 00 00 00 00"_hex;
  // The cases cover an option head that is cut short, a value longer than the data left, and an
  // extended error too short for its two-byte code.
  struct tc {
    std::string_view what;
    std::string rdata;
  } cases[] = {
      {"remainder of 1 byte", "00"_hex},
      {"remainder of 3 bytes", "00 03 00"_hex},
      {"option header after a whole option", "00 03 00 01 61 00 0a"_hex},
      {"option length past the data", "00 03 00 08 61 62"_hex},
      {"option length 0xffff", "00 0a ff ff 00 00"_hex},
      {"extended error of 1 byte", "00 0f 00 01 00"_hex},
      {"extended error of 0 bytes", "00 0f 00 00"_hex},
  };
  for (const auto& c : cases) {
    // This stops after the high byte of the data length; the low byte is appended next, so the
    // case data must stay below 256 bytes.
    std::string rec = "00 00 29 02 00 00 00 00 00 00"_hex;
    rec.push_back(static_cast<char>(c.rdata.size()));
    auto r = decode(rec + c.rdata + after);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), dns::decode_err{dns::Partial{}}) << c.what;
  }
}

TEST(Edns, Errors) {
  // The table also fixes which error wins. The version is judged after the data length has been
  // read but before the data itself, so a cut inside that length is Partial, while version 1 with
  // its data missing is reported as a bad version. Owner errors carry the message offset, such as
  // 3 after three filler bytes; the second option's error carries 6, the size of the nsid option
  // before it.
  struct tc {
    std::string_view what;
    std::string msg;
    int off;
    dns::decode_err err;
  } cases[] = {
      {"owner is a pointer", "ff ff ff c0 0c 00 29 02 00 00 00 00 00 00 00"_hex, 3,
       dns::Malformed{3, "bad edns (must be 0)"}},
      {"owner is a label", "01 61 00 29 02 00 00 00 00 00 00 00"_hex, 0, dns::Malformed{0, "bad edns (must be 0)"}},
      {"version 1", "00 00 29 02 00 00 01 00 00 00 00"_hex, 0, dns::Bad_edns_version{1}},
      {"version 255 before a bad keepalive", "00 00 29 02 00 00 ff 00 00 00 05 00 0b 00 01 00"_hex, 0,
       dns::Bad_edns_version{255}},
      {"version 1 before missing record data", "00 00 29 02 00 00 01 00 00 00 20"_hex, 0,
       dns::Bad_edns_version{1}},
      {"version 1 cut inside RDLENGTH", "00 00 29 02 00 00 01 00 00 00"_hex, 0, dns::Partial{}},
      {"keepalive of length 1", "00 00 29 02 00 00 00 00 00 00 05 00 0b 00 01 00"_hex, 0,
       dns::Not_implemented{0, "edns keepalive 0x1"}},
      // The offset is the option's position inside the record data.
      {"keepalive of length 16 as second option",
       "00 00 29 02 00 00 00 00 00 00 1a 00 03 00 02 61 62 00 0b 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"_hex,
       0, dns::Not_implemented{6, "edns keepalive 0x10"}},
  };
  for (const auto& c : cases) {
    auto r = decode(c.msg, c.off);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.err) << c.what;
  }
}

TEST(Edns, OptionPayloads) {
  // Reading and writing are not exact mirrors for padding: only its length is kept, so 01 02 03 04
  // 05 is written again as five zero bytes. A keepalive of length 0 means no value, which differs
  // from a value of 0. Codes without a kind of their own keep their number and raw bytes.
  struct tc {
    std::string_view what;
    std::string wire;  // one option as read
    edns::extension e;
    std::string rewritten;  // as written again
  } cases[] = {
      {"keepalive 300", "00 0b 00 02 01 2c"_hex, edns::Tcp_keepalive{300}, "00 0b 00 02 01 2c"_hex},
      {"keepalive without value", "00 0b 00 00"_hex, edns::Tcp_keepalive{std::nullopt}, "00 0b 00 00"_hex},
      {"padding of any content", "00 0c 00 05 01 02 03 04 05"_hex, edns::Padding{5}, "00 0c 00 05 00 00 00 00 00"_hex},
      {"empty padding", "00 0c 00 00"_hex, edns::Padding{0}, "00 0c 00 00"_hex},
      {"empty cookie", "00 0a 00 00"_hex, edns::Cookie{""}, "00 0a 00 00"_hex},
      {"extended error of 2 bytes", "00 0f 00 02 00 12"_hex, edns::Extended_error{{ee::info::Prohibited, std::nullopt}},
       "00 0f 00 02 00 12"_hex},
      {"unknown extended error code", "00 0f 00 03 00 63 21"_hex, edns::Extended_error{{ee::Unknown{99}, "!"}},
       "00 0f 00 03 00 63 21"_hex},
      {"option code 0", "00 00 00 01 07"_hex, edns::Extension{0, "07"_hex}, "00 00 00 01 07"_hex},
      {"client subnet is not a kind of its own", "00 08 00 00"_hex, edns::Extension{8, ""}, "00 08 00 00"_hex},
  };
  for (const auto& c : cases) {
    // This entry point starts at the option code, with no OPT head before it, and returns the
    // offset after the option.
    auto r = edns::decode_extension(c.wire, 0);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(edns::compare_extension(r->first, c.e), 0) << c.what << ": " << fmt::format("{}", base::pretty::with(edns::pp_extension, r->first));
    EXPECT_EQ(r->second, static_cast<int>(c.wire.size())) << c.what;
    // The buffer has exactly the expected size, so the returned end must equal it and a longer
    // encoding could not go unnoticed.
    std::string buf(c.rewritten.size(), '\0');
    EXPECT_EQ(edns::encode_extension(c.e, buf, 0), static_cast<int>(buf.size())) << c.what;
    EXPECT_EQ(to_hex(buf), to_hex(c.rewritten)) << c.what;
  }
}

TEST(Edns, OptionCodes) {
  // A kind maps to its fixed code and back. The generic Extension carries its own code, and
  // looking up a code without a kind, such as 8, gives nullopt.
  struct tc {
    edns::extension e;
    int code;
    std::optional<edns::kind> k;
  } cases[] = {
      {edns::Nsid{""}, 3, edns::kind::nsid},
      {edns::Cookie{""}, 10, edns::kind::cookie},
      {edns::Tcp_keepalive{std::nullopt}, 11, edns::kind::tcp_keepalive},
      {edns::Padding{0}, 12, edns::kind::padding},
      {edns::Extended_error{{ee::info::Other, std::nullopt}}, 15, edns::kind::extended_error},
      {edns::Extension{8, ""}, 8, std::nullopt},
      {edns::Extension{65535, ""}, 65535, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edns::extension_to_int(c.e), c.code);
    EXPECT_EQ(edns::int_to_extension(c.code), c.k) << c.code;
  }
}

TEST(Edns, FlagsOtherThanDoAreIgnoredAndNotWritten) {
  // DO is the top bit of the 16 flag bits. ff ff has it set and 7f ff has all the others, so the
  // pair shows that only this bit matters.
  auto all = decode("00 00 29 02 00 00 00 ff ff 00 00"_hex);
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->first.dnssec_ok);
  auto rest = decode("00 00 29 02 00 00 00 7f ff 00 00"_hex);
  ASSERT_TRUE(rest.has_value());
  EXPECT_FALSE(rest->first.dnssec_ok);
  // Writing starts from the stored boolean, so the flags ff ff come back as 80 00.
  EXPECT_EQ(to_hex(encode(all->first)), to_hex("00 00 29 02 00 00 00 80 00 00 00"_hex));
}

TEST(Edns, FieldsAreCutToTheirWireWidth) {
  // The low bits remain: 0x1ff becomes ff, 0x102 becomes 02, and 70000, which is 0x11170, becomes
  // 11 70.
  edns::t v{0x1ff, 0x102, false, 70000, {}};
  EXPECT_EQ(to_hex(encode(v)), to_hex("00 00 29 11 70 ff 02 00 00 00 00"_hex));
}

TEST(Edns, SmallPayloadSizesBecome512WithAWarning) {
  // The capture must be in place before the calls whose warnings it collects.
  log_capture log{base::log::level::warning};
  // The payload size bytes 00 64 are 100, below the minimum of 512.
  auto r = decode("00 00 29 00 64 00 00 00 00 00 00"_hex);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.payload_size, 512);
  auto c = edns::create({.payload_size = 0});
  EXPECT_EQ(c.payload_size, 512);
  // 512 itself is accepted quietly; the expected log holds just the two lines for 100 and 0.
  EXPECT_EQ(edns::create({.payload_size = 512}).payload_size, 512);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"dns WARNING EDNS payload size is too small 100, using 512",
                                                 "dns WARNING requested payload size 0 is too small, using 512"}));
}

TEST(Edns, CreatePutsTheExtendedErrorFirst) {
  ee::t err{ee::info::Not_ready, std::nullopt};
  // The error is passed in its own argument and becomes one more option, so two given extensions
  // yield three, with the given order kept after it.
  auto v = edns::create({.extended_error = err, .extensions = {edns::Nsid{"a"}, edns::Padding{2}}});
  ASSERT_EQ(v.extensions.size(), 3u);
  EXPECT_EQ(edns::compare_extension(v.extensions[0], edns::Extended_error{err}), 0);
  EXPECT_EQ(edns::compare_extension(v.extensions[1], edns::Nsid{"a"}), 0);
  EXPECT_EQ(edns::compare_extension(v.extensions[2], edns::Padding{2}), 0);
  // Without arguments the payload size is the minimum of 512 and there are no options.
  auto d = edns::create();
  EXPECT_EQ(d, (edns::t{0, 0, false, 512, {}}));
}

TEST(Edns, Reply) {
  // A request without EDNS must get a response without it, and then there is no size limit to
  // report either.
  auto none = edns::reply(std::nullopt);
  EXPECT_FALSE(none.first.has_value());
  EXPECT_FALSE(none.second.has_value());
  // The first result is the size the requester can take. The reply record repeats only that size;
  // the rcode 3, the DO flag and the nsid of the request are not carried over.
  auto r = edns::reply(edns::create({.extended_rcode = 3, .dnssec_ok = true, .payload_size = 4096,
                                     .extensions = {edns::Nsid{"x"}}}));
  EXPECT_EQ(r.first, 4096);
  ASSERT_TRUE(r.second.has_value());
  EXPECT_EQ(*r.second, (edns::t{0, 0, false, 4096, {}}));
}

TEST(Edns, AllocateAndEncodeFitsLongOptions) {
  // Eleven bytes are the bare head: owner 1, type 2, payload size 2, rcode, version and flags 4,
  // data length 2.
  EXPECT_EQ(edns::allocate_and_encode(edns::create()).size(), 11u);
  // Extended errors with long texts, up to the largest the record data can hold.
  for (std::size_t len : {200u, 1000u, 65529u}) {
    // The longest text is 65529 because the option head takes 4 bytes and the error code 2, which
    // makes 65535, the largest value of the data length field.
    auto v = edns::create({.extended_error = ee::t{ee::info::Other, std::string(len, 'x')}});
    std::string w = edns::allocate_and_encode(v);
    ASSERT_EQ(w.size(), 11 + 4 + 2 + len);
    // The data length sits at offset 9, after the owner, type, payload size and the four bytes of
    // rcode, version and flags.
    EXPECT_EQ(base::bytes::get_u16(w, 9), 4 + 2 + len);
    auto r = decode(w);
    ASSERT_TRUE(r.has_value()) << len;
    EXPECT_EQ(r->first, v) << len;
  }
  // Several options that together exceed 128 bytes.
  auto many = edns::create({.extended_error = ee::t{ee::info::Blocked, std::string(100, 'b')},
                            .extensions = {edns::Padding{300}, edns::Nsid{std::string(50, 'n')}}});
  auto w = edns::allocate_and_encode(many);
  // With their heads the options take 4 + 2 + 100 = 106, 4 + 300 = 304 and 4 + 50 = 54 bytes.
  EXPECT_EQ(w.size(), 11u + 106 + 304 + 54);
  EXPECT_EQ(w, encode(many));
}

TEST(Edns, OptionsBeyondSixteenBitLengthsAreNotWritten) {
  // Writing them would cut the length fields and corrupt the record.
  const edns::t cases[] = {
      edns::create({.extended_error = ee::t{ee::info::Other, std::string(65534, 'x')}}),
      edns::create({.extensions = {edns::Padding{65536}}}),
      edns::create({.extensions = {edns::Padding{-1}}}),
      edns::create({.extensions = {edns::Nsid{std::string(40000, 'a')}, edns::Cookie{std::string(40000, 'b')}}}),
  };
  // The cases break different limits. A text of 65534 plus the two-byte code is 65536, one more
  // than an option length can hold; padding of 65536 and of -1 has no 16-bit length. The nsid and
  // cookie of 40000 bytes fit on their own, but together with their heads they make 80008, too
  // much for the data length.
  for (const auto& v : cases) {
    // The buffer is far larger than any of these records, so the exception must come from the
    // length limits and not from running out of room.
    std::string buf(200000, '\0');
    EXPECT_THROW((void)edns::encode(v, buf, 0), base::bytes::out_of_range);
    EXPECT_THROW((void)edns::allocate_and_encode(v), base::bytes::out_of_range);
  }
}

TEST(Edns, EncodeThrowsAtTheBuffersEnd) {
  // One byte less than the bare head needs.
  std::string buf(10, '\0');
  EXPECT_THROW((void)edns::encode(edns::create(), buf, 0), base::bytes::out_of_range);
  // Here the head and the option's code and length fit, and only the single value byte has no
  // room.
  std::string room(11 + 4, '\0');
  EXPECT_THROW((void)edns::encode(edns::create({.extensions = {edns::Nsid{"a"}}}), room, 0),
               base::bytes::out_of_range);
}

// The kind decides first, and its order is not that of the option codes: nsid has code 3 but sorts
// last, and a generic Extension sorts below the named kinds. Within a kind the values decide: an
// absent value is below a present one, and bytes compare unsigned, so 7f is below 80.
TEST(Edns, CompareExtensions) {
  // Each option is strictly below the next.
  const edns::extension ordered[] = {
      edns::Extension{3, "zz"},
      edns::Extension{4, ""},
      edns::Extension{4, "a"},
      edns::Extended_error{{ee::info::Other, std::nullopt}},
      edns::Extended_error{{ee::info::Other, "a"}},
      edns::Extended_error{{ee::info::Blocked, std::nullopt}},
      edns::Padding{0},
      edns::Padding{9},
      edns::Tcp_keepalive{std::nullopt},
      edns::Tcp_keepalive{0},
      edns::Tcp_keepalive{65535},
      edns::Cookie{""},
      edns::Cookie{"\x7f"},
      edns::Cookie{"\x80"},
      edns::Nsid{""},
      edns::Nsid{"a"},
  };
  for (std::size_t i = 0; i < std::size(ordered); ++i)
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      // All pairs are tried in both directions, including each entry with itself, and the result
      // must be exactly -1, 0 or 1.
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(edns::compare_extension(ordered[i], ordered[j]), want) << i << " vs " << j;
    }
}

TEST(Edns, Compare) {
  // In the first rows below the later fields are smaller than here, so the earlier field has to
  // decide.
  const edns::t base_rec{1, 0, true, 1232, {edns::Nsid{"a"}}};
  // Each differs from base_rec in one field and sorts above it; the fields are
  // compared in declaration order.
  const edns::t above[] = {
      {2, 0, false, 512, {}},
      {1, 1, false, 512, {}},
      {1, 0, true, 1233, {}},
      {1, 0, true, 1232, {edns::Extension{1, ""}, edns::Extension{1, ""}}},  // more options, smaller ones
      {1, 0, true, 1232, {edns::Nsid{"b"}}},
  };
  // The row with two options shows that their number counts before their content: by content alone
  // Extension{1} would sort below the nsid.
  for (const auto& v : above) {
    EXPECT_EQ(edns::compare(base_rec, v), -1) << text(v);
    EXPECT_EQ(edns::compare(v, base_rec), 1) << text(v);
  }
  // False sorts before true, even though the payload sizes are ordered the other way.
  EXPECT_EQ(edns::compare(edns::t{0, 0, false, 1232, {}}, edns::t{0, 0, true, 512, {}}), -1);
  EXPECT_EQ(edns::compare(six_options_record(), six_options_record()), 0);
}

TEST(Edns, Print) {
  // Without options the text still ends in the space after the label.
  EXPECT_EQ(text(edns::create({.dnssec_ok = true, .payload_size = 1232})),
            "EDNS rcode 0 version 0 dnssec_ok true payload_size 1232 extensions ");
  // Options are joined with a comma and a space. An extended error prints its own text without a
  // label, and a keepalive without a value prints as none.
  edns::t v{1, 0, false, 4096,
            {edns::Tcp_keepalive{300}, edns::Tcp_keepalive{std::nullopt}, edns::Padding{3},
             edns::Extended_error{{ee::info::Blocked, "no way"}}, edns::Extended_error{{ee::Unknown{99}, std::nullopt}}}};
  EXPECT_EQ(text(v),
            "EDNS rcode 1 version 0 dnssec_ok false payload_size 4096 extensions "
            "keepalive 300, keepalive none, padding 3, blocked no way, unknown (99)");
  // The zero byte and ff show that binary content goes through the hex dump whole instead of
  // ending at the zero.
  const std::string data = "6e 73 31 00 ff"_hex;
  const std::string dump = base::pretty::to_string(base::hex::pp_dump, data);
  auto one = [](const edns::extension& e) { return base::pretty::to_string(edns::pp_extension, e); };
  EXPECT_EQ(one(edns::Nsid{data}), "nsid " + dump);
  EXPECT_EQ(one(edns::Cookie{data}), "cookie " + dump);
  EXPECT_EQ(one(edns::Extension{65001, data}), "unknown option 65001: " + dump);
}

}  // namespace
