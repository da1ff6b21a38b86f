/*
 * Puts bytes, names and record frames at pos_ in a string kept larger than what is written: end_
 * is its size, and pos_ marks where the message stops. Raw pieces pass through room, which throws
 * at the limit, while names only ask for growth and leave the throw to the name encoder. A record
 * is start_record, its data, then commit; rollback moves pos_ back and leaves the buffer's size
 * alone.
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
  resize(static_cast<std::size_t>(std::clamp(o.reserve, 0, std::max(limit_, 0))));
}

// o.limit and o.reserve play no part here: the caller's buffer is never resized, so its size at
// this moment is both end_ and limit_.
writer::writer(std::string& buf, name::name_offset_map& m, int off, options o)
    : buf_(&buf),
      map_(&m),
      pos_(off),
      end_(static_cast<int>(buf.size())),
      limit_(static_cast<int>(buf.size())),
      owned_(false),
      compress_(o.compress),
      canonical_(o.canonical),
      compress_names_(o.compress && !o.canonical) {
  if (off < 0 || off > limit_) throw base::bytes::out_of_range{};
}

std::string writer::take() {
  std::string r = std::move(*buf_);
  r.resize(static_cast<std::size_t>(pos_));
  pos_ = 0;
  end_ = static_cast<int>(buf_->size());
  return r;
}

void writer::resize(std::size_t n) {
  // Every byte up to pos() is written before it is read, so growing needs no fill.
  buf_->resize_and_overwrite(n, [](char*, std::size_t k) { return k; });
  end_ = static_cast<int>(n);
}

// Comparing against limit_ - pos_ avoids overflow in pos_ + n.
void writer::make_room(int n) {
  if (n < 0 || n > limit_ - pos_) throw base::bytes::out_of_range{};
  grow_for(n);
}

// Doubling keeps repeated small writes cheap: at size 512, pos_ 510 and n 10, the buffer goes to
// 1024, or to 600 under a limit of 600.
void writer::grow_to(int n) {
  const auto want = static_cast<std::size_t>(std::min(limit_, pos_ + n));
  if (owned_ && want > buf_->size())
    resize(std::min(static_cast<std::size_t>(limit_), std::max(want, 2 * buf_->size())));
}

// s must not view this writer's own buffer, since room may reallocate it before the copy.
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
  if (lower_names_)
    pos_ = name::encode(base::domain_name::canonical(n), *map_, *buf_, pos_, false);
  else
    pos_ = name::encode(n, *map_, *buf_, pos_, compress_names_);
}

void writer::name_uncompressed(const name::t& n) {
  grow_for(static_cast<int>(n.wire_size()));
  pos_ = name::encode(n, *map_, *buf_, pos_, false);
}

void writer::rollback(const mark& m) {
  pos_ = m.pos;
  records_ = m.records;
  map_->rollback(m.names);
}

int writer::start_record(const name::t& owner, int type, int cls, std::uint32_t ttl, bool compress_owner) {
  grow_for(static_cast<int>(owner.wire_size()) + 10);
  pos_ = name::encode(owner, *map_, *buf_, pos_, compress_owner && compress_ && !canonical_);
  if (end_ - pos_ >= 10) {
    // Type, class, TTL and a zero RDLENGTH in one piece.
    std::uint64_t head = (static_cast<std::uint64_t>(type & 0xffff) << 48) |
                         (static_cast<std::uint64_t>(cls & 0xffff) << 32) | ttl;
    // Type 1, class 1 and TTL 300 must land as 00 01 00 01 00 00 01 2c.
    if constexpr (std::endian::native == std::endian::little) head = std::byteswap(head);
    char* p = buf_->data() + pos_;
    std::memcpy(p, &head, 8);
    p[8] = 0;
    p[9] = 0;
    pos_ += 10;
    return pos_;
  }
  // Fewer than 10 bytes remain before the limit, so one of these writes throws, and the fields
  // ahead of it stay written.
  u16(static_cast<std::uint16_t>(type));
  u16(static_cast<std::uint16_t>(cls & 0xffff));
  u32(ttl);
  u16(0);
  return pos_;
}

// rdata must be the value start_record returned, because RDLENGTH sits in the two bytes before it.
void writer::commit(int rdata) {
  const int len = pos_ - rdata;
  // Record data that RDLENGTH cannot frame does not fit any message.
  if (len > 0xffff) throw base::bytes::out_of_range{};
  patch_u16(rdata - 2, static_cast<std::uint16_t>(len));
  ++records_;
}

}  // namespace dns::wire
