// Every real-world message of the shared corpus walked as a message decoder
// reads it: each record decodes or the walk stops with one decode error, and
// nothing throws.  Each decoded record also re-encodes and decodes back equal.
// Then every message through the message decoder: it decodes (and prints) or
// is refused with one error, and nothing throws; and every message that
// decodes comes through the round trip of support/round_trip.hpp.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <expected>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/pretty.hpp"
#include "dns/packet/decode.hpp"
#include "support/round_trip.hpp"
#include "support/walk.hpp"

#ifndef KIVRANE_CORPUS_DIR
#error "KIVRANE_CORPUS_DIR must name the corpus folder"
#endif

namespace {

namespace fs = std::filesystem;
namespace walk = test_support::walk;

// The buffer is sized first and filled by one binary read. A short read throws, as does a failing
// file_size; the callers catch both and list them under the file's name.
std::string read_file(const fs::path& p) {
  std::string s(fs::file_size(p), '\0');
  std::ifstream in(p, std::ios::binary);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  if (in.gcount() != static_cast<std::streamsize>(s.size())) throw std::runtime_error("cannot read " + p.string());
  return s;
}

// Looked up by the variant's index, so the names must stay in the order of decode_err's
// alternatives, or refusals are tallied under the wrong kind.
std::string kind_name(const dns::decode_err& e) {
  static constexpr const char* names[] = {"Partial", "Malformed", "Not_implemented", "Leftover", "Bad_edns_version"};
  return names[e.index()];
}

std::string err_text(const dns::decode_err& e) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        // These two alternatives need branches of their own: the first gives an empty text and the
        // second its version number, while the rest have a text to return.
        if constexpr (std::is_same_v<X, dns::Partial>) return "";
        else if constexpr (std::is_same_v<X, dns::Bad_edns_version>) return std::to_string(x.version);
        else return x.text;
      },
      e);
}

// The text with its numbers replaced by N, so that one kind of refusal is one
// line of the tally: words of decimal digits, hex after "0x", and the hex
// number after "class ".
std::string shape(const std::string& s) {
  std::string r;
  // Each pass takes one whole run of letters and digits, from i up to j, or copies a single other
  // character. Working on whole runs keeps digits inside a word, as in "abc1", from being
  // replaced.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i;
    while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
    if (j == i) {
      r += s[i++];
      continue;
    }
    const std::string w = s.substr(i, j - i);
    // Tests the word from the given position to its end. An empty rest fails, so a bare "0x" is
    // kept as it is.
    auto all = [&](std::size_t from, int (*f)(int)) {
      return from < w.size() && std::all_of(w.begin() + static_cast<std::ptrdiff_t>(from), w.end(),
                                            [&](char c) { return f(static_cast<unsigned char>(c)) != 0; });
    };
    // Decimal comes first, so "class 100" is handled here; the hex case after "class " is left for
    // words such as "1F". That case looks at the end of r, the text already written. For example
    // "rr class not IN 0x3" becomes "rr class not IN 0xN".
    if (all(0, std::isdigit)) r += 'N';
    else if (w.starts_with("0x") && all(2, std::isxdigit)) r += "0xN";
    else if (r.ends_with("class ") && all(0, std::isxdigit)) r += 'N';
    else r += w;
    i = j;
  }
  return r;
}

std::string print_err(const dns::decode_err& e) {
  fmt::memory_buffer o;
  dns::pp_err(o, e);
  return fmt::to_string(o);
}

// A record-map record written into a fresh buffer with a fresh compression
// map and read back: "" when it comes back equal, else what differs.
std::string round_trip(const walk::record& r, const dns::rr_map::b& x) {
  // Most records fit a small buffer; the largest an owner of 255 bytes, 10
  // bytes of fields and the largest record data.
  std::string buf;
  // Filled by the encoder with the places of names it has written, so that later names can point
  // back to them.
  dns::name::name_offset_map wm;
  std::pair<int, int> written;
  for (std::size_t room : {std::size_t{4096}, std::size_t{255 + 10 + dns::max_rdata_length}}) {
    buf.assign(room, '\0');
    // A failed attempt may have left names in the map whose offsets belong to the abandoned
    // buffer, so the next attempt needs an empty one.
    wm = {};
    try {
      // The pair is the end offset and the number of records written. The class is read without a
      // check, so a record with record-map data must have one.
      written = dns::rr_map::encode(r.owner, x, wm, buf, 0, *r.cls);
      break;
    } catch (const base::bytes::out_of_range&) {
      // Running out of room in the small buffer just leads to the second pass; in the large one it
      // is reported.
      if (room > 4096) return "encoding ran past the largest record";
    }
  }
  if (written.second != 1) return fmt::format("encoded {} records, not 1", written.second);
  std::string_view enc(buf.data(), static_cast<std::size_t>(written.first));
  dns::name::offset_map rm;
  // Fills a new offset map, which the record data decoder below gets as well: a name in the data
  // may have been compressed to a pointer at the owner.
  auto n = dns::name::decode(rm, enc, 0);
  if (!n) return "owner does not decode: " + print_err(n.error());
  if (!(n->first == r.owner)) return fmt::format("owner {} came back as {}", r.owner, n->first);
  // Type and class take two bytes each after the owner, and the two reads below must stay inside
  // the encoding.
  if (n->second + 4 > written.first) return "encoding ends inside type and class";
  int type = base::bytes::get_u16(enc, n->second);
  int cls = base::bytes::get_u16(enc, n->second + 2);
  if (type != r.type) return fmt::format("type {} came back as {}", r.type, type);
  if (cls != dns::class_::to_int(*r.cls))
    return fmt::format("class {} came back as {}", dns::class_::to_int(*r.cls), cls);
  auto k = dns::rr_map::of_int(type);
  if (!k) return "type refused: " + print_err(k.error());
  // Starts 4 bytes past the owner, beyond type and class, where the TTL begins.
  auto d = dns::rr_map::decode(rm, enc, n->second + 4, *k);
  if (!d) return "does not decode back: " + print_err(d.error());
  // The decoder must use exactly the bytes the encoder wrote; a length that disagrees with the
  // data would show here even if the values matched.
  if (d->second != written.first) return fmt::format("decoding back ends at {} of {}", d->second, written.first);
  // Compared apart from the data, so that a changed TTL gets a message of its own.
  if (dns::rr_map::ttl(x) != dns::rr_map::ttl(d->first))
    return fmt::format("TTL {} came back as {}", dns::rr_map::ttl(x), dns::rr_map::ttl(d->first));
  if (!dns::rr_map::equal_rr(x, d->first))
    return fmt::format("decodes back different: {} vs {}", base::pretty::with(dns::rr_map::pp_b, x),
                       base::pretty::with(dns::rr_map::pp_b, d->first));
  return "";
}

// The OPT record written on its own and read back.
std::string round_trip(const dns::edns::t& v) {
  std::string enc;
  try {
    enc = dns::edns::allocate_and_encode(v);
  } catch (const base::bytes::out_of_range&) {
    return "OPT record does not encode";
  }
  // The call runs inside catching, which hands back a result, so a refusal ends as a returned text
  // like the other mismatches.
  auto d = walk::detail::catching([&] { return dns::edns::decode_exn(enc, 0); });
  if (!d) return "OPT record does not decode back: " + print_err(d.error());
  if (d->second != static_cast<int>(enc.size())) return "OPT record decodes back short";
  if (!(d->first == v)) return fmt::format("OPT record decodes back different: {} vs {}", v, d->first);
  return "";
}

// The TSIG record written whole and read back.
std::string round_trip(const dns::name::t& key, const dns::tsig::t& v) {
  // encode_full writes the owner name too, which is why the key is passed along and has to be read
  // back before the data.
  std::string enc;
  try {
    enc = dns::tsig::encode_full(key, v);
  } catch (const base::bytes::out_of_range&) {
    return "TSIG record does not encode";
  }
  dns::name::offset_map m;
  auto n = dns::name::decode(m, enc, 0);
  if (!n) return "TSIG owner does not decode back: " + print_err(n.error());
  // The data starts 4 bytes after the owner, past type and class. The map filled by the owner is
  // used again, as in the record-map version.
  auto d = walk::detail::catching([&] { return dns::tsig::decode_exn(m, enc, n->second + 4); });
  if (!d) return "TSIG record does not decode back: " + print_err(d.error());
  if (d->second != static_cast<int>(enc.size())) return "TSIG record decodes back short";
  if (!(d->first == v)) return fmt::format("TSIG record decodes back different: {} vs {}", v, d->first);
  return "";
}

std::string round_trip(const walk::record& r) {
  // Chooses the overload by the alternative held. Record-map data needs the whole record for its
  // owner, type and class; OPT needs nothing but its value; what remains is TSIG, which takes the
  // owner as its key name.
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, dns::rr_map::b>) return round_trip(r, v);
        else if constexpr (std::is_same_v<V, dns::edns::t>) return round_trip(v);
        else return round_trip(r.owner, v);
      },
      r.data);
}

// What the walk of some files found.
struct outcome {
  // Entries in all three lists begin with the file name, so sorting them groups them by file.
  std::vector<std::string> threw, bad_round_trip, bad_label_offset;
  std::map<std::string, int> tally;  // "kind: text shape" -> files refused so
  // whole counts walks that ended without an error, and trailing those among them with bytes left
  // after the last record. records also includes the ones decoded before a walk stopped.
  int whole = 0, trailing = 0, records = 0;

  void add(outcome&& o) {
    // Goes through the three lists in pairs, target and source. The first pair is spelled out so
    // that the type of the braced list can be deduced; the others convert to it.
    for (auto [v, w] : {std::pair{&threw, &o.threw}, {&bad_round_trip, &o.bad_round_trip},
                        {&bad_label_offset, &o.bad_label_offset}})
      v->insert(v->end(), w->begin(), w->end());
    for (const auto& [text, n] : o.tally) tally[text] += n;
    whole += o.whole;
    trailing += o.trailing;
    records += o.records;
  }
};

// Walks one file and books the result in out. It runs on several threads at once, so it writes
// nowhere else, and it catches everything because an exception leaving a thread function would end
// the whole program.
void check_file(const fs::path& p, outcome& out) {
  const std::string name = p.filename().string();
  try {
    const std::string msg = read_file(p);
    const walk::message w = walk::walk(msg);
    out.records += static_cast<int>(w.records.size());
    // Comes before the error check, so the records read ahead of a refusal are put through the
    // round trip too.
    for (std::size_t i = 0; i < w.records.size(); ++i)
      if (auto why = round_trip(w.records[i]); !why.empty())
        out.bad_round_trip.push_back(fmt::format("{} record {}: {}", name, i, why));
    if (!w.error) {
      ++out.whole;
      if (w.end != static_cast<int>(msg.size())) ++out.trailing;
      return;
    }
    // Kind and shape together form the key: files refused with the same wording but other numbers
    // add up on one line.
    ++out.tally[kind_name(*w.error) + ": " + shape(err_text(*w.error))];
    // This refusal is also kept by file name, because the test expects an exact list of the files
    // that meet it.
    if (auto m = std::get_if<dns::Malformed>(&*w.error); m && m->text.starts_with("bad label offset"))
      out.bad_label_offset.push_back(name);
  } catch (const std::exception& e) {
    out.threw.push_back(name + ": " + e.what());
  } catch (...) {
    out.threw.push_back(name + ": unknown exception");
  }
}

// The corpus files in name order; empty (after a failed assertion) when the
// folder is missing.
std::vector<fs::path> corpus_files() {
  const fs::path dir = KIVRANE_CORPUS_DIR;
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) {
    ADD_FAILURE() << "corpus folder missing: " << dir;
    return files;
  }
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  if (files.empty()) ADD_FAILURE() << "no files in " << dir;
  // directory_iterator promises no order. Sorting makes the sharing out among threads the same
  // from run to run on one machine.
  std::sort(files.begin(), files.end());
  return files;
}

// Files are independent: a few threads share them out, each with its own
// outcome, merged at the end.
template <typename Outcome, typename F>
Outcome over_files(const std::vector<fs::path>& files, F&& check) {
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // thread, and limits large machines to eight.
  const std::size_t n_threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  // One slot for each thread, all made before the first thread starts: no lock is needed, and no
  // slot moves while a thread writes to it.
  std::vector<Outcome> parts(n_threads);
  {
    // The inner block matters: leaving it destroys the vector, and each jthread joins as it is
    // destroyed. The merge below therefore reads finished outcomes.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < n_threads; ++t)
      threads.emplace_back([&, t] {
        // Steps through the files by the number of threads. With 8 threads, thread 3 checks files
        // 3, 11, 19 and so on, so no file is taken twice or left out.
        for (std::size_t i = t; i < files.size(); i += n_threads) check(files[i], parts[t]);
      });
  }
  Outcome all;
  for (auto& o : parts) all.add(std::move(o));
  return all;
}

TEST(Corpus, every_message_decodes_or_is_refused_with_one_error) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  const auto start = std::chrono::steady_clock::now();
  outcome all = over_files<outcome>(files, check_file);
  // The merged order depends on how many threads there were; sorted lists read the same
  // everywhere, and the comparison with the expected file name does not hinge on it.
  for (auto* v : {&all.threw, &all.bad_round_trip, &all.bad_label_offset}) std::sort(v->begin(), v->end());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

  std::string report = fmt::format(
      "corpus: {} files, {} records decoded, {} messages decoded whole ({} with bytes after the last record), {} ms\n",
      files.size(), all.records, all.whole, all.trailing, ms);
  for (const auto& [text, n] : all.tally) report += fmt::format("  {:5}  {}\n", n, text);
  // Printed ahead of the expectations, so the tally is there whether they hold or not.
  std::fputs(report.c_str(), stdout);

  auto lines = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += "\n  " + x;
    return s;
  };
  EXPECT_TRUE(all.threw.empty()) << all.threw.size() << " files threw:" << lines(all.threw);
  EXPECT_TRUE(all.bad_round_trip.empty()) << all.bad_round_trip.size() << " records do not round-trip:"
                                          << lines(all.bad_round_trip);
  // A later name may point into record data kept as raw bytes (a DNAME
  // target): such a pointer must resolve like one to any earlier name.  The
  // one file left points into the header (offset 6); dnspython refuses it too.
  EXPECT_EQ(all.bad_label_offset, std::vector<std::string>{"cz.nic-18.pkt"})
      << all.bad_label_offset.size() << " files refused with \"bad label offset\":" << lines(all.bad_label_offset);
}

}  // namespace

namespace {

// The alternatives of dns::packet::err in variant order.
std::string kind_name(const dns::packet::err& e) {
  // Looked up by the variant's index, so a name has to sit at the place of its alternative.
  static constexpr const char* names[] = {"Bad_edns_version",
                                          "Leftover",
                                          "Malformed",
                                          "Not_implemented",
                                          "Notify_ack_answer_count",
                                          "Notify_ack_authority_count",
                                          "Notify_answer_count",
                                          "Notify_authority_count",
                                          "Partial",
                                          "Query_answer_count",
                                          "Query_authority_count",
                                          "Rcode_cant_change",
                                          "Rcode_error_cant_noerror",
                                          "Request_rcode",
                                          "Truncated_request",
                                          "Update_ack_answer_count",
                                          "Update_ack_authority_count"};
  // Catches a missing or surplus name when the variant changes, but not two names in swapped
  // places.
  static_assert(std::size(names) == std::variant_size_v<dns::packet::err>);
  return names[e.index()];
}

// What decoding some files as whole messages found.
struct message_outcome {
  // threw is for files that failed while being read or decoded; print_threw is for messages that
  // decoded but then threw while printing or printed nothing.
  std::vector<std::string> threw, print_threw;
  std::map<std::string, int> tally;  // "kind: printed shape" -> files refused so
  std::map<std::string, int> kinds;  // data alternative -> files decoded so
  // Equals the sum of the counts in kinds, as both grow together.
  int decoded = 0;

  void add(message_outcome&& o) {
    threw.insert(threw.end(), o.threw.begin(), o.threw.end());
    print_threw.insert(print_threw.end(), o.print_threw.begin(), o.print_threw.end());
    for (const auto& [text, n] : o.tally) tally[text] += n;
    for (const auto& [text, n] : o.kinds) kinds[text] += n;
    decoded += o.decoded;
  }
};

std::string data_name(const dns::packet::data& d) {
  // Follows the variant's order like the error names above; the assertion below checks the number
  // of names, not their places.
  static constexpr const char* names[] = {"Query",      "Axfr_request", "Notify",    "Ixfr_request",
                                          "Update",     "Answer",       "Notify_ack", "Update_ack",
                                          "Axfr_reply", "Axfr_partial_reply", "Ixfr_reply", "Rcode_error"};
  static_assert(std::size(names) == std::variant_size_v<dns::packet::data>);
  return names[d.index()];
}

// Reads, decodes and prints one file, each step with handlers of its own so that a failure lands
// in the right list. The file ends up in threw, in tally, or in decoded and kinds; a printing
// failure comes on top of the last.
void decode_file(const fs::path& p, message_outcome& out) {
  const std::string name = p.filename().string();
  std::string msg;
  try {
    msg = read_file(p);
  } catch (const std::exception& e) {
    out.threw.push_back(name + ": " + e.what());
    return;
  }
  // Declared outside the try block and set inside it, hence the optional. Each handler returns, so
  // past them it holds a value.
  std::optional<std::expected<dns::packet::t, dns::packet::err>> r;
  try {
    r = dns::packet::decode(msg);
  } catch (const std::exception& e) {
    out.threw.push_back(name + ": " + e.what());
    return;
  } catch (...) {
    out.threw.push_back(name + ": unknown exception");
    return;
  }
  // The star reaches the decoding result; without it the test would ask whether the optional is
  // set.
  if (!*r) {
    const dns::packet::err& e = r->error();
    // The printed error serves as the text here, so the alternatives need no branches of their own
    // before their numbers are replaced.
    ++out.tally[kind_name(e) + ": " + shape(base::pretty::to_string(dns::packet::pp_err, e))];
    return;
  }
  // Counted before printing, so a message that fails to print still shows as decoded.
  ++out.decoded;
  ++out.kinds[data_name((*r)->data)];
  try {
    if (fmt::format("{}", **r).empty()) out.print_threw.push_back(name + ": prints nothing");
  } catch (const std::exception& e) {
    out.print_threw.push_back(name + ": " + e.what());
  } catch (...) {
    out.print_threw.push_back(name + ": unknown exception");
  }
}

TEST(Corpus, every_message_decodes_as_a_message_or_is_refused_with_one_error) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  const auto start = std::chrono::steady_clock::now();
  // The same sharing out among threads as for the walk, with another outcome type: over_files
  // needs a default value and an add that takes a finished part.
  message_outcome all = over_files<message_outcome>(files, decode_file);
  std::sort(all.threw.begin(), all.threw.end());
  std::sort(all.print_threw.begin(), all.print_threw.end());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

  // Refused is worked out as files less decoded, so it agrees with the tally as long as no file
  // threw.
  std::string report =
      fmt::format("messages: {} files, {} decoded, {} refused, {} ms\n", files.size(), all.decoded,
                  files.size() - static_cast<std::size_t>(all.decoded), ms);
  for (const auto& [kind, n] : all.kinds) report += fmt::format("  {:5}  decoded as {}\n", n, kind);
  for (const auto& [text, n] : all.tally) report += fmt::format("  {:5}  {}\n", n, text);
  std::fputs(report.c_str(), stdout);

  auto lines = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += "\n  " + x;
    return s;
  };
  // Being refused is no failure here: the test asks that decoding ends in a value or an error
  // without throwing, and that each decoded message prints some text.
  EXPECT_TRUE(all.threw.empty()) << all.threw.size() << " files threw:" << lines(all.threw);
  EXPECT_TRUE(all.print_threw.empty()) << all.print_threw.size() << " decoded files do not print:"
                                       << lines(all.print_threw);
}

}  // namespace

namespace {

// What the round trip of some files found.
struct round_trip_outcome {
  int decoded = 0, held = 0;
  std::vector<std::string> threw;
  std::map<std::string, std::vector<std::string>> failed;  // cause -> "file: detail"

  void add(round_trip_outcome&& o) {
    decoded += o.decoded;
    held += o.held;
    threw.insert(threw.end(), o.threw.begin(), o.threw.end());
    for (auto& [cause, files] : o.failed) failed[cause].insert(failed[cause].end(), files.begin(), files.end());
  }
};

void round_trip_file(const fs::path& p, round_trip_outcome& out) {
  const std::string name = p.filename().string();
  try {
    const auto r = test_support::round_trip::check(read_file(p));
    if (!r.decoded) return;
    ++out.decoded;
    if (!r.failed) {
      ++out.held;
      return;
    }
    out.failed[r.failed->cause].push_back(name + ": " + r.failed->detail);
  } catch (const std::exception& e) {
    out.threw.push_back(name + ": " + e.what());
  } catch (...) {
    out.threw.push_back(name + ": unknown exception");
  }
}

TEST(Corpus, every_decoded_message_re_encodes_and_decodes_again_equal) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  round_trip_outcome all = over_files<round_trip_outcome>(files, round_trip_file);
  std::sort(all.threw.begin(), all.threw.end());
  EXPECT_TRUE(all.threw.empty()) << all.threw.size() << " files threw, e.g. " << all.threw.front();

  std::string report = fmt::format("round trip: {} messages decoded, {} came through, {} did not\n", all.decoded,
                                   all.held, all.decoded - all.held);
  std::string examples;
  for (auto& [cause, which] : all.failed) {
    std::sort(which.begin(), which.end());
    report += fmt::format("  {:5}  {}\n", which.size(), cause);
    for (std::size_t i = 0; i < std::min<std::size_t>(which.size(), 2); ++i)
      examples += fmt::format("\n  {}\n    {}", cause, which[i].substr(0, 600));
  }
  std::fputs(report.c_str(), stdout);
  EXPECT_EQ(all.held, all.decoded) << report << "examples:" << examples;
}

}  // namespace
