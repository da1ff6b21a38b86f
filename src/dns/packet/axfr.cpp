#include "dns/packet/axfr.hpp"

#include <optional>
#include <utility>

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

// The messages of one transfer being split: the current message, its
// record count, and the last record set (or piece of one) placed in it
// with the mark taken before it, so that the closing SOA can take it along.
class splitter {
 public:
  splitter(const next_message& next, int max_size) : next_(next), max_(max_size) { begin(); }

  // Places x in the current message, or in new ones: a set that does not
  // fit an empty message goes one record a message until its rest fits.
  // stable: x is the map's own set, which outlives the splitter; whole: x
  // is a whole set of the map rather than a piece of one.
  bool place(const name::t& owner, const rr_map::b& x, bool stable, bool whole) {
    const rr_map::b* cur = &x;
    std::optional<rr_map::b> rest;  // holds cur once it is a piece of x
    for (;;) {
      if (try_write(owner, *cur, stable && !rest, whole && !rest)) return true;
      if (count_ > 0) {
        finish();
        begin();
        continue;
      }
      auto [one, more] = rr_map::split(*cur);
      if (!more) return false;
      if (!place(owner, one, false, false)) return false;
      finish();
      begin();
      rest = std::move(more);
      cur = &*rest;
    }
  }

  // Places the closing SOA.  It must not open a message of its own after
  // the first: a receiver reads a message starting with the SOA as the
  // start of a transfer.  So when it does not fit, the last record set
  // placed moves with it to a new message; when that set was alone in its
  // message, its smallest record stays behind and the rest moves.  A set
  // still whole is divided so only when keep_whole() is false: no other
  // set, nor a record of a set divided anyway, can go with the SOA.  False
  // when no piece of the last set fits beside the SOA, or keep_whole() held:
  // the caller then chooses what goes last.
  bool close(const name::t& zone, const rr_map::b& s, const std::function<bool()>& keep_whole) {
    for (;;) {
      if (try_write(zone, s, false, false)) return true;
      // Only the opening SOA precedes: an empty zone whose two SOAs do not fit one message.
      if (!last_) return false;
      const name::t owner = *last_->owner;
      const bool whole = last_->whole;
      rr_map::b piece = last_->hold ? std::move(*last_->hold) : *last_->b;
      w_->rollback(last_->mark);
      count_ -= last_->records;
      last_.reset();
      if (count_ > 0) {
        finish();
        begin();
        if (!place(owner, piece, false, whole)) return false;
        continue;
      }
      if (whole && keep_whole()) return false;
      auto [one, more] = rr_map::split(piece);
      if (!more) return false;
      if (!place(owner, one, false, false)) return false;
      finish();
      begin();
      if (!place(owner, *more, false, false)) return false;
    }
  }

  std::vector<std::string> done() {
    finish();
    return std::move(out_);
  }

  // The map of the owner whose sets are placed next (and of the last set
  // placed, which the closing SOA may move): its RRSIGs take the TTLs of the
  // sets they cover.
  void owner_map(const rr_map::t& m) { rrs_ = &m; }

  // Writes the opening SOA into the first message.
  bool open(const name::t& zone, const rr_map::b& s) {
    if (!try_write(zone, s, false, false)) return false;
    last_.reset();  // the opening SOA never moves
    return true;
  }

 private:
  struct placed {
    wire::writer::mark mark;
    int records;
    bool whole;
    const name::t* owner;
    const rr_map::b* b;             // the map's own set
    std::optional<rr_map::b> hold;  // or a copy of one, or a piece
    name::t owner_hold;
  };

  bool try_write(const name::t& owner, const rr_map::b& x, bool stable, bool whole) {
    const auto mark = w_->here();
    try {
      const int n = rrs_ ? rr_map::encode(owner, *rrs_, x, *w_) : rr_map::encode(owner, x, *w_);
      if (w_->pos() <= max_) {
        count_ += n;
        if (n > 0) remember(mark, n, owner, x, stable, whole);
        return true;
      }
    } catch (const base::bytes::out_of_range&) {
      // The record did not fit the buffer: nothing of it stays.
    }
    w_->rollback(mark);
    return false;
  }

  void remember(const wire::writer::mark& mark, int n, const name::t& owner, const rr_map::b& x, bool stable,
                bool whole) {
    last_.emplace(placed{mark, n, whole, &owner, &x, std::nullopt, {}});
    if (!stable) {
      last_->owner_hold = owner;
      last_->owner = &last_->owner_hold;
      last_->hold = x;
      last_->b = nullptr;
    }
  }

  void begin() {
    w_ = next_();
    count_ = 0;
    last_.reset();
  }

  void finish() {
    w_->patch_u16(6, static_cast<std::uint16_t>(count_));
    out_.push_back(w_->take());
  }

  const next_message& next_;
  int max_;
  const rr_map::t* rrs_ = nullptr;
  std::unique_ptr<wire::writer> w_;
  int count_ = 0;
  std::optional<placed> last_;
  std::vector<std::string> out_;
};

// Whether records fit an empty message, alone or followed by the closing
// SOA.  One message is written and rolled back for every trial.
class trial {
 public:
  trial(const next_message& next, int max_size) : w_(next()), start_(w_->here()), max_(max_size) {}

  bool fits(const name::t& owner, const rr_map::b& x, const name::t* zone = nullptr,
            const rr_map::b* soa = nullptr) {
    bool ok = false;
    try {
      rr_map::encode(owner, x, *w_);
      if (soa) rr_map::encode(*zone, *soa, *w_);
      ok = w_->pos() <= max_;
    } catch (const base::bytes::out_of_range&) {
      // Past the buffer: does not fit.
    }
    w_->rollback(start_);
    return ok;
  }

 private:
  std::unique_ptr<wire::writer> w_;
  wire::writer::mark start_;
  int max_;
};

// The first record of x, taken as a set of its own, for which f holds.
template <typename F>
std::optional<rr_map::b> first_record(const rr_map::b& x, F&& f) {
  return std::visit(
      [&](const auto& bd) -> std::optional<rr_map::b> {
        using B = std::decay_t<decltype(bd)>;
        if constexpr (!rr_map::is_set<B::kd>) {
          if (f(x)) return x;
        } else {
          for (const auto& e : bd.value.rrs) {
            B one{};
            if constexpr (B::kd == rr_map::kind::Unknown) one.num = bd.num;
            one.value.ttl = bd.value.ttl;
            one.value.rrs.insert(e);
            rr_map::b r(std::move(one));
            if (f(r)) return r;
          }
        }
        return std::nullopt;
      },
      x);
}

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
// for a message) that has one, else from the last set that has one.
std::optional<companion> find_companion(const next_message& next, int max_size, const name::t& zone,
                                        const rr_map::b& s, const name_rr_map::t& data) {
  trial tr(next, max_size);
  std::optional<companion> whole;
  for (const auto& [owner, rrs] : data)
    for (const auto& x : rrs.bindings())
      if (tr.fits(owner.name(), x, &zone, &s)) whole = companion{&owner.name(), &x, std::nullopt};
  if (whole) return whole;
  std::optional<companion> divided, any;
  for (const auto& [owner, rrs] : data)
    for (const auto& x : rrs.bindings()) {
      const name::t& o = owner.name();
      auto r = first_record(x, [&](const rr_map::b& one) { return tr.fits(o, one, &zone, &s); });
      if (!r) continue;
      const bool too_large = !tr.fits(o, x);
      (too_large ? divided : any) = companion{&o, &x, std::move(r), !too_large};
    }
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
        if (!sp.place(owner.name(), x, true, true)) return std::unexpected(unsplittable);
    }
    const auto keep_whole = [&] { return find() && !find()->divides; };
    if (sp.close(zone, s, keep_whole)) return sp.done();
  }
  // Again, with the companion placed last; every record fits a message
  // alone, and the companion fits one with the closing SOA.
  const auto& c = find();
  if (!c) return std::unexpected(unsplittable);
  splitter sp(next, max_size);
  if (!sp.open(zone, s)) return std::unexpected(unsplittable);
  const rr_map::t* c_map = nullptr;
  for (const auto& [owner, rrs] : v.data) {
    sp.owner_map(sig_ttls.of(owner.name(), rrs));
    for (const auto& x : rrs.bindings()) {
      if (&x != c->set) {
        if (!sp.place(owner.name(), x, true, true)) return std::unexpected(unsplittable);
      } else if (c->record) {
        if (auto rest = rr_map::remove_rr(x, *c->record))
          if (!sp.place(owner.name(), *rest, false, false)) return std::unexpected(unsplittable);
      }
      if (&x == c->set) c_map = &sig_ttls.of(owner.name(), rrs);
    }
  }
  if (c_map != nullptr) sp.owner_map(*c_map);
  if (!sp.place(*c->owner, c->record ? *c->record : *c->set, !c->record, !c->record))
    return std::unexpected(unsplittable);
  if (!sp.close(zone, s, [] { return false; })) return std::unexpected(unsplittable);
  return sp.done();
}

}  // namespace dns::packet::axfr
