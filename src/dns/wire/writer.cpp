/*
 * Appends big-endian integers, raw bytes and names at a moving position, growing an owned buffer
 * on demand or staying within the fixed size of a borrowed one. A record is opened by
 * start_record, filled, then closed by commit, which needs the offset start_record returned.
 * Position, record count and compression map must stay in step, so rollback resets all three.
 */
#include "dns/wire/writer.hpp"

#include <algorithm>
#include <cstring>

namespace dns::wire {

writer::writer(options o)
    : buf_(&own_buf_),
      map_(&own_map_),
      limit_(o.limit),
      owned_(true),
      compress_(o.compress),
      canonical_(o.canonical),
      compress_names_(o.compress && !o.canonical) {
  own_buf_.reserve(static_cast<std::size_t>(std::min(limit_, 512)));
}

writer::writer(std::string& buf, name::name_offset_map& m, int off, options o)
    : buf_(&buf),
      map_(&m),
      pos_(off),
      limit_(static_cast<int>(buf.size())),
      owned_(false),
      compress_(o.compress),
      canonical_(o.canonical),
      compress_names_(o.compress && !o.canonical) {
  if (off < 0 || off > limit_) throw base::bytes::out_of_range{};
}

std::string writer::take() {
  // Growth leaves the buffer longer than what was written, hence the cut at pos_.
  std::string r = std::move(*buf_);
  r.resize(static_cast<std::size_t>(pos_));
  pos_ = 0;
  return r;
}

void writer::room(int n) {
  if (n < 0 || n > limit_ - pos_) throw base::bytes::out_of_range{};
  const auto want = static_cast<std::size_t>(pos_ + n);
  // Doubling keeps repeated small writes cheap: at size 512, position 510 and n = 4, the buffer
  // grows to 1024, or to the limit if lower.
  if (owned_ && want > buf_->size())
    buf_->resize(std::min(static_cast<std::size_t>(limit_), std::max(want, 2 * buf_->size())));
}

void writer::grow_for(int n) {
  // Clamps instead of throwing, since a compressed name may still fit: with limit 512 and position
  // 510, a two-byte pointer does.
  const auto want = static_cast<std::size_t>(std::min(limit_, pos_ + n));
  if (owned_ && want > buf_->size())
    buf_->resize(std::min(static_cast<std::size_t>(limit_), std::max(want, 2 * buf_->size())));
}

void writer::put(std::uint64_t v, int n) {
  room(n);
  char* p = buf_->data() + pos_;
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<char>(v & 0xff);
    v >>= 8;
  }
  pos_ += n;
}

void writer::bytes(std::string_view s) {
  room(static_cast<int>(s.size()));
  std::memcpy(buf_->data() + pos_, s.data(), s.size());
  pos_ += static_cast<int>(s.size());
}

void writer::zeros(int n) {
  room(n);
  std::memset(buf_->data() + pos_, 0, static_cast<std::size_t>(n));
  pos_ += n;
}

void writer::name(const name::t& n) {
  // A name never takes more than its uncompressed size; the name encoder
  // checks each piece against the buffer, which ends at the limit.
  grow_for(static_cast<int>(n.wire_size()));
  // If encoding throws, pos_ keeps its old value, but suffixes already entered in the map stay
  // until a rollback.
  if (lower_names_)
    pos_ = name::encode(base::domain_name::canonical(n), *map_, *buf_, pos_, false);
  else
    pos_ = name::encode(n, *map_, *buf_, pos_, compress_names_);
}

void writer::name_uncompressed(const name::t& n) {
  grow_for(static_cast<int>(n.wire_size()));
  // Even uncompressed, the name enters the map, so later names can point to it.
  pos_ = name::encode(n, *map_, *buf_, pos_, false);
}

void writer::rollback(const mark& m) {
  // The bytes stay in the buffer; later writes overwrite them.
  pos_ = m.pos;
  records_ = m.records;
  map_->rollback(m.names);
}

int writer::start_record(const name::t& owner, int type, int cls, std::uint32_t ttl, bool compress_owner) {
  grow_for(static_cast<int>(owner.wire_size()));
  pos_ = name::encode(owner, *map_, *buf_, pos_, compress_owner && compress_ && !canonical_);
  u16(static_cast<std::uint16_t>(type));
  u16(static_cast<std::uint16_t>(cls & 0xffff));
  u32(ttl);
  // Holds the place of RDLENGTH, which commit patches at rdata - 2.
  u16(0);
  return pos_;
}

void writer::commit(int rdata) {
  const int len = pos_ - rdata;
  // Record data that RDLENGTH cannot frame does not fit any message.
  if (len > 0xffff) throw base::bytes::out_of_range{};
  patch_u16(rdata - 2, static_cast<std::uint16_t>(len));
  ++records_;
}

}  // namespace dns::wire
