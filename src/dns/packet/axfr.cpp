#include "dns/packet/axfr.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "dns/packet/section.hpp"
#include "dns/rr_map.hpp"

namespace dns::packet::axfr {

namespace {

const soa::t* as_soa(const rr_map::b& b) {
  const auto* p = std::get_if<rr_map::binding<rr_map::kind::Soa>>(&b);
  return p ? &p->value : nullptr;
}

rr_map::b soa_b(const soa::t& s) { return rr_map::make_b(rr_map::Soa, s); }

void add_rr(name::t&& owner, rr_map::b&& b, name_rr_map::t& acc) { name_rr_map::add_to(acc, owner, std::move(b)); }

result<rr_at> read_rr(name::offset_map& m, std::string_view bytes, int off) { return decode_rr(m, bytes, off); }

}  // namespace

bool equal(const t& a, const t& b) { return soa::compare(a.soa, b.soa) == 0 && name_rr_map::equal(a.data, b.data); }

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "AXFR soa {} data {}", v.soa, v.data); }

bool equal(const pos& a, const pos& b) {
  if (a.index() != b.index()) return false;
  if (const auto* f = std::get_if<First>(&a)) return soa::compare(f->soa, std::get<First>(b).soa) == 0;
  if (const auto* l = std::get_if<Last>(&a)) return soa::compare(l->soa, std::get<Last>(b).soa) == 0;
  return true;
}

bool equal(const partial& a, const partial& b) { return equal(a.pos, b.pos) && name_rr_map::equal(a.data, b.data); }

result<decoded> decode(bool truncated, std::string_view bytes, name::offset_map& m, int off, int ancount) {
  if (truncated) return dns::partial();
  if (ancount < 1) return malformed(6, fmt::format("AXFR needs at least one RRs in answer {}", ancount));
  auto first = decode_rr(m, bytes, off);
  if (!first) return std::unexpected(std::move(first.error()));
  const soa::t* first_soa = as_soa(first->b);
  if (ancount == 1) {
    if (first_soa) return decoded{partial{First{*first_soa}, {}}, first->end};
    return decoded{partial{Mid{}, name_rr_map::singleton(first->owner, std::move(first->b))}, first->end};
  }
  name_rr_map::t data;
  auto mid_end = decode_n(add_rr, read_rr, m, bytes, first->end, data, ancount - 2);
  if (!mid_end) return std::unexpected(std::move(mid_end.error()));
  auto last = decode_rr(m, bytes, *mid_end);
  if (!last) return std::unexpected(std::move(last.error()));
  const int end = last->end;
  const soa::t* last_soa = as_soa(last->b);
  if (first_soa && last_soa) {
    if (!base::domain_name::equal(first->owner, last->owner))
      return malformed(end, "AXFR SOA RRs do not use the same name");
    if (soa::compare(*first_soa, *last_soa) != 0) return malformed(end, "AXFR SOA RRs are not equal");
    return decoded{t{*first_soa, std::move(data)}, end};
  }
  if (first_soa) {
    soa::t s = *first_soa;
    name_rr_map::add_to(data, last->owner, std::move(last->b));
    return decoded{partial{First{std::move(s)}, std::move(data)}, end};
  }
  if (last_soa) {
    soa::t s = *last_soa;
    name_rr_map::add_to(data, first->owner, std::move(first->b));
    return decoded{partial{Last{std::move(s)}, std::move(data)}, end};
  }
  name_rr_map::add_to(data, first->owner, std::move(first->b));
  name_rr_map::add_to(data, last->owner, std::move(last->b));
  return decoded{partial{Mid{}, std::move(data)}, end};
}

namespace {

// The zone's SOA stands apart from the apex's record map, but the RRSIG over
// it takes its TTL all the same: at the apex, RRSIG TTLs are looked up in a
// copy of the apex's map that holds the SOA too.
class apex_sigs {
 public:
  apex_sigs(const name::t& zone, const rr_map::b& soa) : zone_(zone), soa_(soa) {}

  const rr_map::t& of(const name::t& owner, const rr_map::t& m) const {
    if (!(owner == zone_) || !rr_map::mem(m, rr_map::k(rr_map::Rrsig))) return m;
    if (!apex_) {
      apex_ = m;
      rr_map::merge_in(*apex_, rr_map::b(soa_));
    }
    return *apex_;
  }

 private:
  const name::t& zone_;
  const rr_map::b& soa_;
  mutable std::optional<rr_map::t> apex_;
};

// The zone's records, each RRSIG over the SOA s (when there is one) with its TTL.
int encode_records(wire::writer& w, const name::t& zone, const rr_map::b* s, const name_rr_map::t& data) {
  if (s == nullptr) return encode_data(data, w);
  const apex_sigs sig_ttls(zone, *s);
  int n = 0;
  for (const auto& [owner, rrs] : data)
    for (const auto& x : rrs.bindings()) n += rr_map::encode(owner.name(), sig_ttls.of(owner.name(), rrs), x, w);
  return n;
}

}  // namespace

void encode(wire::writer& w, const name::t& zone, const t& v) {
  const rr_map::b s = soa_b(v.soa);
  int n = rr_map::encode(zone, s, w);
  n += encode_records(w, zone, &s, v.data);
  n += rr_map::encode(zone, s, w);
  w.patch_u16(6, static_cast<std::uint16_t>(n));
}

void encode_partial(wire::writer& w, const name::t& zone, const pos& p, const name_rr_map::t& data) {
  std::optional<rr_map::b> s;
  if (const auto* f = std::get_if<First>(&p)) s = soa_b(f->soa);
  if (const auto* l = std::get_if<Last>(&p)) s = soa_b(l->soa);
  int n = 0;
  if (std::holds_alternative<First>(p)) n += rr_map::encode(zone, *s, w);
  n += encode_records(w, zone, s ? &*s : nullptr, data);
  if (std::holds_alternative<Last>(p)) n += rr_map::encode(zone, *s, w);
  w.patch_u16(6, static_cast<std::uint16_t>(n));
}

namespace {

const Msg unsplittable{"unable to split resource record"};

// The number of records of a binding: a set's size, or one.
std::size_t records_of(const rr_map::b& x) {
  return std::visit(
      [](const auto& bd) -> std::size_t {
        using B = std::decay_t<decltype(bd)>;
        if constexpr (rr_map::is_set<B::kd>)
          return bd.value.rrs.size();
        else
          return 1;
      },
      x);
}

// Calls f on the records from..to of x in set order, each as a set of its
// own (a single-valued binding is its one record), while f returns true.
// False when f stopped it.
template <typename F>
bool each_record(const rr_map::b& x, std::size_t from, std::size_t to, F&& f) {
  return std::visit(
      [&](const auto& bd) {
        using B = std::decay_t<decltype(bd)>;
        if constexpr (!rr_map::is_set<B::kd>) {
          return from >= to || f(x);
        } else {
          const auto* e = bd.value.rrs.begin();
          for (std::size_t i = from; i < to; ++i) {
            B one{};
            if constexpr (B::kd == rr_map::kind::Unknown) one.num = bd.num;
            one.value.ttl = bd.value.ttl;
            one.value.rrs.insert(e[i]);
            if (!f(rr_map::b(std::move(one)))) return false;
          }
          return true;
        }
      },
      x);
}

// A run of records of one set, in set order, under its owner name: the
// whole set, or the piece of it that the splitter has still to place.  It
// points into values that outlive the splitter, so placing and moving a
// piece of a huge set copies none of its records.
struct piece {
  const name::t* owner;
  const rr_map::b* set;
  std::size_t from;
  std::size_t to;
  bool whole;  // a whole set of the map rather than a piece of one

  static piece all(const name::t& owner, const rr_map::b& x, bool whole) {
    return {&owner, &x, 0, records_of(x), whole};
  }
  std::size_t size() const { return to - from; }
  // Its first n records, and the records after them.
  piece head(std::size_t n) const { return {owner, set, from, from + n, false}; }
  piece tail(std::size_t n) const { return {owner, set, from + n, to, false}; }
};

// Writes x under owner; RRSIGs take their TTLs from owner_map, the map of
// the owner, when it is given.
void write_b(wire::writer& w, const name::t& owner, const rr_map::b& x, const rr_map::t* owner_map) {
  if (owner_map != nullptr) rr_map::encode(owner, *owner_map, x, w);
  else rr_map::encode(owner, x, w);
}

// Writes p, or nothing of it when it ends past max or past the writer's
// buffer; whether it fit.  A whole set goes in one write (a set that does
// not fit costs at most the writer's buffer, once or twice a set); a piece
// goes one record at a time, stopping at the first record past max.
bool write_piece(wire::writer& w, const piece& p, int max, const rr_map::t* owner_map) {
  const auto mark = w.here();
  bool fit = false;
  try {
    if (p.from == 0 && p.to == records_of(*p.set)) {
      write_b(w, *p.owner, *p.set, owner_map);
      fit = w.pos() <= max;
    } else {
      fit = each_record(*p.set, p.from, p.to, [&](const rr_map::b& one) {
        write_b(w, *p.owner, one, owner_map);
        return w.pos() <= max;
      });
    }
  } catch (const base::bytes::out_of_range&) {
    // The record did not fit the buffer.
  }
  if (!fit) w.rollback(mark);
  return fit;
}

// Writes the records of p in order as long as each ends within max and the
// writer's buffer; the first that does not is taken back.  The number of
// records written.
std::size_t fill(wire::writer& w, const piece& p, int max, const rr_map::t* owner_map) {
  std::size_t n = 0;
  each_record(*p.set, p.from, p.to, [&](const rr_map::b& one) {
    const auto mark = w.here();
    try {
      write_b(w, *p.owner, one, owner_map);
      if (w.pos() <= max) {
        ++n;
        return true;
      }
    } catch (const base::bytes::out_of_range&) {
      // The record did not fit the buffer.
    }
    w.rollback(mark);
    return false;
  });
  return n;
}

// Whether records fit an empty message, alone or followed by the closing
// SOA.  One message is written and rolled back for every trial.
class trial {
 public:
  trial(const next_message& next, int max_size) : w_(next()), start_(w_->here()), max_(max_size) {}

  bool fits(const piece& x, const piece* soa = nullptr) {
    const bool ok = write_piece(*w_, x, max_, nullptr) && (!soa || write_piece(*w_, *soa, max_, nullptr));
    w_->rollback(start_);
    return ok;
  }

 private:
  std::unique_ptr<wire::writer> w_;
  wire::writer::mark start_;
  int max_;
};

// The messages of one transfer being split: the current message, its
// record count, and the last piece placed in it with the mark taken before
// it, so that the closing SOA can take it along.  The message before it
// stays open too, so that a set divided for the closing SOA can fill it.
class splitter {
 public:
  splitter(const next_message& next, int max_size) : next_(next), max_(max_size) { w_ = next_(); }

  // Places x in the current message, or in new ones.  A piece that fits an
  // empty message but not the current one starts a new message; one that
  // fits none fills the current message and as many more as it needs.
  bool place(piece x) {
    for (;;) {
      if (count_ > 0) {
        if (try_write(x)) return true;
        if (alone().fits(x)) {
          start_next();
          continue;
        }
      }
      const bool empty = count_ == 0;
      const std::size_t n = fill_here(x);
      if (n == x.size()) return true;
      if (n == 0 && empty) return false;  // a record too large for any message
      start_next();
      x = x.tail(n);
    }
  }

  // Places the closing SOA.  It must not open a message of its own after
  // the first: a receiver reads a message starting with the SOA as the
  // start of a transfer.  So when it does not fit, the last piece placed
  // moves with it to a new message; when the two fit no message together,
  // the piece is divided: the fewest of its first records that let the
  // rest go with the SOA stay behind, after filling the message before
  // when the piece stood alone.  A set still whole is divided so only when
  // keep_whole() is false: no other set, nor a record of a set divided
  // anyway, can go with the SOA.  False when no piece of the last set fits
  // beside the SOA, or keep_whole() held: the caller then chooses what goes
  // last.
  bool close(const name::t& zone, const rr_map::b& s, const std::function<bool()>& keep_whole) {
    const piece soa = piece::all(zone, s, false);
    if (try_write(soa)) return true;
    // Only the opening SOA precedes: an empty zone whose two SOAs do not fit one message.
    if (!last_) return false;
    piece p = last_->p;
    w_->rollback(last_->mark);
    count_ -= static_cast<int>(p.size());
    last_.reset();
    if (count_ > 0 && alone().fits(p, &soa)) {
      start_next();
      return place(p) && try_write(soa);
    }
    if (p.whole && keep_whole()) return false;
    if (p.size() <= 1 || !alone().fits(p.tail(p.size() - 1), &soa)) return false;
    if (count_ == 0 && prev_) {
      const std::size_t n = fill(*prev_, p.head(p.size() - 1), max_, rrs_);
      prev_count_ += static_cast<int>(n);
      p = p.tail(n);
      if (n > 0 && alone().fits(p, &soa)) return place(p) && try_write(soa);
    }
    // The fewest first records whose rest fits beside the SOA: the rest of
    // p.size() - 1 records does, the whole piece does not.
    std::size_t lo = 0, k = p.size() - 1;
    while (k - lo > 1) {
      const std::size_t mid = lo + (k - lo) / 2;
      (alone().fits(p.tail(mid), &soa) ? k : lo) = mid;
    }
    if (!place(p.head(k))) return false;
    start_next();
    return place(p.tail(k)) && try_write(soa);
  }

  std::vector<std::string> done() {
    if (prev_) emit(*prev_, prev_count_);
    emit(*w_, count_);
    return std::move(out_);
  }

  // The map of the owner whose sets are placed next (and of the last set
  // placed, which the closing SOA may move): its RRSIGs take the TTLs of the
  // sets they cover.
  void owner_map(const rr_map::t& m) { rrs_ = &m; }

  // Writes the opening SOA into the first message.
  bool open(const name::t& zone, const rr_map::b& s) {
    if (!try_write(piece::all(zone, s, false))) return false;
    last_.reset();  // the opening SOA never moves
    return true;
  }

 private:
  struct placed {
    wire::writer::mark mark;
    piece p;
  };

  bool try_write(const piece& x) {
    const auto mark = w_->here();
    if (!write_piece(*w_, x, max_, rrs_)) return false;
    placed_here(mark, x);
    return true;
  }

  // Writes as many first records of x as fit the current message.
  std::size_t fill_here(const piece& x) {
    const auto mark = w_->here();
    const std::size_t n = fill(*w_, x, max_, rrs_);
    placed_here(mark, n == x.size() ? x : x.head(n));
    return n;
  }

  void placed_here(const wire::writer::mark& mark, const piece& x) {
    count_ += static_cast<int>(x.size());
    if (x.size() > 0) last_.emplace(placed{mark, x});
  }

  trial& alone() {
    if (!alone_) alone_.emplace(next_, max_);
    return *alone_;
  }

  // Ends the current message (it stays open as the one before) and starts a new one.
  void start_next() {
    if (prev_) emit(*prev_, prev_count_);
    prev_ = std::move(w_);
    prev_count_ = count_;
    w_ = next_();
    count_ = 0;
    last_.reset();
  }

  void emit(wire::writer& w, int count) {
    w.patch_u16(6, static_cast<std::uint16_t>(count));
    out_.push_back(w.take());
  }

  const next_message& next_;
  int max_;
  const rr_map::t* rrs_ = nullptr;
  std::unique_ptr<wire::writer> w_;
  int count_ = 0;
  std::optional<placed> last_;
  std::unique_ptr<wire::writer> prev_;
  int prev_count_ = 0;
  std::optional<trial> alone_;
  std::vector<std::string> out_;
};

// What goes into the last message with the closing SOA when the map's
// order leaves nothing that can: a set of the map, or one record of it
// (record), the rest of that set staying in its place.  divides: taking
// the record divides a set that would otherwise be sent whole.
struct companion {
  const name::t* owner;
  const rr_map::b* set;
  std::optional<rr_map::b> record;
  bool divides = false;
};

// The last whole set that fits a message with the closing SOA; failing
// that, a record that does, from the last set divided anyway (too large
// for a message) that has one, else from the last set that has one.  The
// map is searched from its end.
std::optional<companion> find_companion(const next_message& next, int max_size, const name::t& zone,
                                        const rr_map::b& s, const name_rr_map::t& data) {
  trial tr(next, max_size);
  const piece soa = piece::all(zone, s, false);
  // Calls f on the sets from the map's end while it returns true.
  auto backwards = [&](auto&& f) {
    for (auto it = data.rbegin(); it != data.rend(); ++it) {
      const auto& sets = it->second.bindings();
      for (std::size_t i = sets.size(); i-- > 0;)
        if (!f(it->first.name(), sets[i])) return;
    }
  };
  std::optional<companion> whole;
  backwards([&](const name::t& owner, const rr_map::b& x) {
    if (tr.fits(piece::all(owner, x, true), &soa)) whole = companion{&owner, &x, std::nullopt};
    return !whole;
  });
  if (whole) return whole;
  std::optional<companion> divided, any;
  backwards([&](const name::t& owner, const rr_map::b& x) {
    const bool too_large = !tr.fits(piece::all(owner, x, true));
    if (!too_large && any) return true;  // a later set has a record already
    std::optional<rr_map::b> r;
    each_record(x, 0, records_of(x), [&](const rr_map::b& one) {
      if (tr.fits(piece::all(owner, one, false), &soa)) r = one;
      return !r;
    });
    if (r) (too_large ? divided : any) = companion{&owner, &x, std::move(r), !too_large};
    return !divided;
  });
  return divided ? divided : any;
}

}  // namespace

std::expected<std::vector<std::string>, Msg> encode_reply(const next_message& next, int max_size,
                                                         const name::t& zone, const t& v) {
  const rr_map::b s = soa_b(v.soa);
  const apex_sigs sig_ttls(zone, s);
  // Searched for only when the map's order leaves the closing SOA without a
  // companion, or would divide a set for it.
  std::optional<std::optional<companion>> found;
  auto find = [&]() -> const std::optional<companion>& {
    if (!found) found = find_companion(next, max_size, zone, s, v.data);
    return *found;
  };
  {
    splitter sp(next, max_size);
    if (!sp.open(zone, s)) return std::unexpected(unsplittable);
    for (const auto& [owner, rrs] : v.data) {
      sp.owner_map(sig_ttls.of(owner.name(), rrs));
      for (const auto& x : rrs.bindings())
        if (!sp.place(piece::all(owner.name(), x, true))) return std::unexpected(unsplittable);
    }
    const auto keep_whole = [&] { return find() && !find()->divides; };
    if (sp.close(zone, s, keep_whole)) return sp.done();
  }
  // Again, with the companion placed last; every record fits a message
  // alone, and the companion fits one with the closing SOA.
  const auto& c = find();
  if (!c) return std::unexpected(unsplittable);
  std::optional<rr_map::b> rest;  // the companion's set without its record
  splitter sp(next, max_size);
  if (!sp.open(zone, s)) return std::unexpected(unsplittable);
  const rr_map::t* c_map = nullptr;
  for (const auto& [owner, rrs] : v.data) {
    sp.owner_map(sig_ttls.of(owner.name(), rrs));
    for (const auto& x : rrs.bindings()) {
      if (&x != c->set) {
        if (!sp.place(piece::all(owner.name(), x, true))) return std::unexpected(unsplittable);
      } else if (c->record) {
        rest = rr_map::remove_rr(x, *c->record);
        if (rest && !sp.place(piece::all(owner.name(), *rest, false))) return std::unexpected(unsplittable);
      }
      if (&x == c->set) c_map = &sig_ttls.of(owner.name(), rrs);
    }
  }
  if (c_map != nullptr) sp.owner_map(*c_map);
  if (!sp.place(c->record ? piece::all(*c->owner, *c->record, false) : piece::all(*c->owner, *c->set, true)))
    return std::unexpected(unsplittable);
  if (!sp.close(zone, s, [] { return false; })) return std::unexpected(unsplittable);
  return sp.done();
}

}  // namespace dns::packet::axfr
