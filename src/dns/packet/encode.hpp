// Writing a whole message: the size limits per transport and direction, the
// EDNS payload size a message advertises, truncation, the messages of a zone
// transfer, and the minimal error reply to bytes that failed to decode.
//
// The TSIG record is not written here: the signer appends it to the bytes
// returned, after the OPT record.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/err.hpp"
#include "dns/packet/axfr.hpp"
#include "dns/packet/packet.hpp"
#include "dns/rcode.hpp"
#include "dns/rr/edns.hpp"

namespace dns::packet {

enum class proto { Tcp, Udp };

inline constexpr int tcp_max_size = 65535;
inline constexpr int udp_request_max_size = 1484;
inline constexpr int udp_reply_max_size = 400;  // whatever the requester advertised
inline constexpr int udp_request_payload = 4096;

struct size_limits {
  int max;                     // the largest message to write, in bytes
  std::optional<edns::t> edns;  // the EDNS data to write, none without EDNS data
};

// TCP: 65535 and the EDNS data unchanged.  UDP requests: max (1484 when not
// given), advertising max (4096 when not given).  UDP replies: the smaller of
// max and 400, advertising 512.  The payload size replaces the one of e.
size_limits size_edns(proto p, bool is_request, const std::optional<edns::t>& e,
                      std::optional<int> max = std::nullopt);

struct encoded {
  std::string bytes;
  int max;  // the size limit that applied
};

// Header (QR, opcode and rcode from the data), the question, the sections of
// the data's kind, the additional records, then the OPT record carrying the
// rcode's bits above the lowest four.  An rcode of 16 or more in a message
// without EDNS data gets an OPT record made by edns::create() for them.
// When the message does not fit the limit it is cut after its last whole
// record that leaves room for the OPT record, the OPT record follows, and TC
// is set; the section counts are those of the records kept.  A limit below
// the header's 12 bytes and the OPT record gives no bytes at all.
[[nodiscard]] encoded encode(proto p, const t& m, std::optional<int> max = std::nullopt);

struct encoded_messages {
  std::vector<std::string> messages;  // first message first
  int max;
};

// The zone transfer split over messages of at most the reply limit (as
// size_edns gives it) less tsig_reserve bytes, so that a TSIG record of that
// size still fits each; every message holds the header (QR set) and the
// question and no additional or OPT record.  Refuses a reserve that is
// negative or not smaller than the limit ("TSIG reserve {} not within 0 to {}
// bytes", the largest reserve allowed), a question that does not fit the
// limit ("question does not fit {} bytes"), and passes on the splitter's
// "unable to split resource record".
[[nodiscard]] std::expected<encoded_messages, Msg> encode_axfr_reply(proto p, const t& m, const axfr::t& v,
                                                                      int tsig_reserve,
                                                                      std::optional<int> max = std::nullopt);

// The header of an error reply to a request that failed to decode: its id,
// QR set, its opcode, AA TC RD RA AD CD clear, the rcode's low four bits, no
// question; for an rcode of 16 or more ARCOUNT 1 and an OPT record (payload
// 512) carrying the upper bits.  None for fewer than 12 bytes and for a
// reply (QR set), so that replies are never answered.
[[nodiscard]] std::optional<std::string> raw_error(std::string_view bytes, rcode::t r);

}  // namespace dns::packet
