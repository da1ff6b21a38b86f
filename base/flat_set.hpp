// Small flat containers: a vector that keeps its first N elements inside the
// object, and an ordered set kept as a sorted small vector.
//
// A record set or a name's record map usually holds one element, which then
// costs no heap block; larger ones grow like std::vector.  Elements must be
// nothrow-movable (every record type is).
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace base {

// Elements live in the inline_ bytes until more than N are needed, then all of them move to one
// heap block; they are never split between the two. A non-null heap_ marks the second state.
// Growth moves elements, so it invalidates pointers and iterators, and so does moving a vector
// whose elements are inline.
template <typename T, std::size_t N>
class small_vec {
  static_assert(N > 0);
  // reserve destroys each old element right after moving it and has no way back if a move were to
  // throw.
  static_assert(std::is_nothrow_move_constructible_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  small_vec() noexcept = default;
  small_vec(std::initializer_list<T> xs) {
    reserve(xs.size());
    for (const auto& x : xs) push_back(x);
  }
  small_vec(const small_vec& o) {
    reserve(o.size_);
    for (const auto& x : o) push_back(x);
  }
  small_vec(small_vec&& o) noexcept { steal(std::move(o)); }
  small_vec& operator=(const small_vec& o) {
    if (this != &o) {
      // The copy is made before anything is released, so if copying an element throws, this vector
      // keeps its contents.
      small_vec c(o);
      clear_and_free();
      steal(std::move(c));
    }
    return *this;
  }
  small_vec& operator=(small_vec&& o) noexcept {
    if (this != &o) {
      clear_and_free();
      steal(std::move(o));
    }
    return *this;
  }
  ~small_vec() { clear_and_free(); }

  T* data() { return heap_ ? heap_ : inline_ptr(); }
  const T* data() const { return heap_ ? heap_ : inline_ptr(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return heap_ ? cap_ : N; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  // Allocates exactly n, with no rounding, and never shrinks. Geometric growth comes from
  // emplace_back.
  void reserve(std::size_t n) {
    if (n <= capacity()) return;
    std::allocator<T> a;
    T* fresh = a.allocate(n);
    T* old = data();
    for (std::size_t i = 0; i < size_; ++i) {
      std::construct_at(fresh + i, std::move(old[i]));
      std::destroy_at(old + i);
    }
    if (heap_) a.deallocate(heap_, cap_);
    heap_ = fresh;
    cap_ = n;
  }

  template <typename... A>
  T& emplace_back(A&&... args) {
    if (size_ == capacity()) {
      // Build first: the arguments may refer to an element that moves.
      T tmp(std::forward<A>(args)...);
      // With N = 1 the capacity goes 1, 4, 8, 16; the floor of 4 avoids a reallocation at the
      // third element.
      reserve(std::max<std::size_t>(2 * capacity(), 4));
      return *std::construct_at(data() + size_++, std::move(tmp));
    }
    return *std::construct_at(data() + size_++, std::forward<A>(args)...);
  }
  void push_back(const T& x) { emplace_back(x); }
  void push_back(T&& x) { emplace_back(std::move(x)); }
  void pop_back() { std::destroy_at(data() + --size_); }

  // The index is taken first because appending may reallocate and leave pos dangling. The new
  // element is appended and then rotated into place: inserting 2 at index 1 of 1 3 4 gives 1 3 4
  // 2, then 1 2 3 4.
  T* insert(const T* pos, T x) {
    const std::size_t i = static_cast<std::size_t>(pos - data());
    emplace_back(std::move(x));
    std::rotate(data() + i, data() + size_ - 1, data() + size_);
    return data() + i;
  }
  // The tail is moved down over the gap, and the moved-from leftovers are popped. Rebuilding the
  // pointers from data() turns the const positions into writable ones. Capacity stays as it was.
  T* erase(const T* first, const T* last) {
    T* f = data() + (first - data());
    T* l = data() + (last - data());
    T* e = std::move(l, end(), f);
    while (end() != e) pop_back();
    return f;
  }
  T* erase(const T* pos) { return erase(pos, pos + 1); }
  // Keeps the heap block for reuse; clear_and_free also gives it back.
  void clear() {
    std::destroy(begin(), end());
    size_ = 0;
  }

 private:
  T* inline_ptr() { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inline_ptr() const { return std::launder(reinterpret_cast<const T*>(inline_)); }
  void clear_and_free() {
    clear();
    if (heap_) std::allocator<T>{}.deallocate(heap_, cap_);
    heap_ = nullptr;
    cap_ = 0;
  }
  // Requires this vector to be empty and to own no heap block, as its callers ensure; otherwise
  // elements or memory would leak. A heap block changes owner without touching its elements, while
  // inline elements are moved one by one. Either way o ends up empty and usable.
  void steal(small_vec&& o) noexcept {
    if (o.heap_) {
      heap_ = o.heap_;
      cap_ = o.cap_;
      size_ = o.size_;
      o.heap_ = nullptr;
      o.cap_ = 0;
      o.size_ = 0;
      return;
    }
    for (std::size_t i = 0; i < o.size_; ++i) std::construct_at(inline_ptr() + i, std::move(o.inline_ptr()[i]));
    size_ = o.size_;
    o.clear();
  }

  // Raw storage, so T needs no default constructor; only the first size_ slots hold live objects,
  // and none do while heap_ is set.
  alignas(T) unsigned char inline_[N * sizeof(T)];
  T* heap_ = nullptr;
  std::size_t size_ = 0;
  // Meaningful only while heap_ is set; inline storage leaves it at 0 and capacity() reports N.
  std::size_t cap_ = 0;
};

// An ordered set of distinct elements by Cmp, as a sorted small_vec.
// Inserting past the greatest element appends; other inserts shift the
// elements after it.
template <typename T, typename Cmp = std::less<T>, std::size_t N = 1>
class flat_set {
 public:
  using value_type = T;
  using key_compare = Cmp;
  using iterator = const T*;
  using const_iterator = const T*;

  flat_set() = default;
  flat_set(std::initializer_list<T> xs) {
    for (const auto& x : xs) insert(x);
  }

  // Iteration gives out const elements only, since changing one in place could break the sorted
  // order that the searches rely on.
  const T* begin() const { return v_.begin(); }
  const T* end() const { return v_.end(); }
  std::size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  void clear() { v_.clear(); }
  void reserve(std::size_t n) { v_.reserve(n); }

  // If the greatest element is not less than x, lower_bound must find a position before the end,
  // so reading *at is valid. With 2 and 5 held, 7 is appended, 3 goes in before 5, and a second 5
  // returns the held one with false.
  std::pair<const T*, bool> insert(T x) {
    if (v_.empty() || Cmp{}(v_.back(), x)) {
      v_.push_back(std::move(x));
      return {v_.end() - 1, true};
    }
    const T* at = lower_bound(x);
    if (!Cmp{}(x, *at)) return {at, false};
    return {v_.insert(at, std::move(x)), true};
  }
  const T* lower_bound(const T& x) const { return std::lower_bound(v_.begin(), v_.end(), x, Cmp{}); }
  const T* find(const T& x) const {
    const T* at = lower_bound(x);
    return at != end() && !Cmp{}(x, *at) ? at : end();
  }
  std::size_t count(const T& x) const { return find(x) != end() ? 1 : 0; }
  bool contains(const T& x) const { return find(x) != end(); }
  const T* erase(const T* pos) { return v_.erase(pos); }
  std::size_t erase(const T& x) {
    const T* at = find(x);
    if (at == end()) return 0;
    v_.erase(at);
    return 1;
  }
  template <typename P>
  std::size_t erase_if(P&& p) {
    // remove_if keeps the survivors in their relative order, so the set stays sorted.
    T* e = std::remove_if(v_.begin(), v_.end(), std::forward<P>(p));
    std::size_t n = static_cast<std::size_t>(v_.end() - e);
    v_.erase(e, v_.end());
    return n;
  }
  // Adds every element of o that is not already held, in one linear merge.
  void merge(flat_set&& o) {
    if (o.empty()) return;
    if (empty()) {
      *this = std::move(o);
      return;
    }
    // When the ranges do not overlap, as with {1, 2} and {5, 6}, appending is enough and nothing
    // already held needs merging.
    if (Cmp{}(v_.back(), o.v_.front())) {
      for (auto& x : o.v_) v_.push_back(std::move(x));
      o.clear();
      return;
    }
    small_vec<T, N> r;
    r.reserve(v_.size() + o.v_.size());
    T* i = v_.begin();
    T* j = o.v_.begin();
    while (i != v_.end() || j != o.v_.end()) {
      if (j == o.v_.end() || (i != v_.end() && Cmp{}(*i, *j))) {
        r.push_back(std::move(*i++));
      } else if (i == v_.end() || Cmp{}(*j, *i)) {
        r.push_back(std::move(*j++));
      } else {
        // Neither is less, so they count as equal: the held element stays and o's is skipped.
        // Merging {2, 3, 4} into {1, 3} gives 1 2 3 4 with the original 3.
        r.push_back(std::move(*i++));
        ++j;
      }
    }
    v_ = std::move(r);
    o.clear();
  }

  // Equality is judged by Cmp, not by T's own ==, so it agrees with what the set treats as
  // duplicates.
  friend bool operator==(const flat_set& a, const flat_set& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const T& x, const T& y) { return !Cmp{}(x, y) && !Cmp{}(y, x); });
  }

 private:
  small_vec<T, N> v_;
};

}  // namespace base
