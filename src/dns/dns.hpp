// The DNS library's public interface: include this header and nothing else
// of src/dns.  Call dns::start() first thing in a program.
//
// The headers below are the exported modules, in the order a reader meets
// them: the largest record-data length (with the record map), the codes, the
// record data types, the record map and the name-keyed map, the message
// floor (header and question, answer, zone-transfer and update sections,
// the message record, decoding, reply matching, encoding), the signer and
// verifier shapes, and the usage counters.
//
// Internal to the library, and not named here: the DNS class (dns/class.hpp),
// the name codec and offset maps (dns/wire/name.hpp), the bounded reader and
// the record writer (dns/wire/), the record-type description concept and the
// per-type codec rows (dns/rr/type.hpp, dns/rr_map_codec.hpp), the section
// readers and writers (dns/packet/section.hpp), and the small helpers of
// dns/core.hpp (comparison chains, optional equality, guards, time
// conversions).  C++ headers cannot hide what they build on, so some of these
// arrive through the exported headers; the record decoders and encoders
// (decode_exn, decode, encode, canonical of the record types; the record
// map's encode, decode, encode_ntc, encode_dnssec, canonical,
// canonical_order, pp_rr, split, combine_opt, minimum_ttl) are declared there
// for the library's own use and are not part of this interface.
#pragma once

#include "dns/start.hpp"

#include "dns/opcode.hpp"
#include "dns/rcode.hpp"

#include "dns/rr/soa.hpp"
#include "dns/rr/ns.hpp"
#include "dns/rr/mx.hpp"
#include "dns/rr/cname.hpp"
#include "dns/rr/a.hpp"
#include "dns/rr/aaaa.hpp"
#include "dns/rr/ptr.hpp"
#include "dns/rr/srv.hpp"
#include "dns/rr/svcb.hpp"
#include "dns/rr/https.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr/rrsig.hpp"
#include "dns/rr/ds.hpp"
#include "dns/rr/bit_map.hpp"
#include "dns/rr/nsec.hpp"
#include "dns/rr/nsec3.hpp"
#include "dns/rr/caa.hpp"
#include "dns/rr/tlsa.hpp"
#include "dns/rr/sshfp.hpp"
#include "dns/rr/txt.hpp"
#include "dns/rr/tsig.hpp"
#include "dns/rr/extended_error.hpp"
#include "dns/rr/edns.hpp"
#include "dns/rr/loc.hpp"
#include "dns/rr/null.hpp"

// max_rdata_length, the record-set types, the typed map and its operations,
// prep_for_sig and canonical_encoded_name.
#include "dns/rr_map.hpp"
#include "dns/name_rr_map.hpp"

#include "dns/packet/header.hpp"
#include "dns/packet/question.hpp"
#include "dns/packet/answer.hpp"
#include "dns/packet/axfr.hpp"
#include "dns/packet/ixfr.hpp"
#include "dns/packet/update.hpp"
#include "dns/packet/packet.hpp"
#include "dns/packet/err.hpp"
#include "dns/packet/decode.hpp"
#include "dns/packet/reply.hpp"
#include "dns/packet/encode.hpp"

#include "dns/tsig_op.hpp"
#include "dns/counter.hpp"
