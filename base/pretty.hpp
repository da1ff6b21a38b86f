// The one printer shape of the code base.
//
// A printer appends text to a base::pretty::out without a final line break:
//
//     void pp(base::pretty::out& o, const T& v);
//
// A type whose namespace declares such a `pp` (found by argument-dependent
// lookup) is formattable with {fmt}: fmt::format("{}", v) and "{}" inside
// other printers compose printers the way "{}" does.  Named printers of other
// shapes (ppk, pp_b, pp_err, ...) have the same signature and are used inline
// through base::pretty::with(printer, value).  A break hint prints as one space;
// boxes print nothing.
#pragma once

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <utility>

namespace base::pretty {

using out = fmt::memory_buffer;

template <typename T>
concept printable = requires(out& o, const T& v) { pp(o, v); };

template <typename... Args>
void print(out& o, fmt::format_string<Args...> f, Args&&... args) {
  fmt::format_to(std::back_inserter(o), f, std::forward<Args>(args)...);
}

inline void text(out& o, std::string_view s) { o.append(s.data(), s.data() + s.size()); }

// The text a printer writes for v.
template <typename F, typename T>
std::string to_string(F&& printer, const T& v) {
  out o;
  printer(o, v);
  return fmt::to_string(o);
}

template <printable T>
std::string to_string(const T& v) {
  out o;
  pp(o, v);
  return fmt::to_string(o);
}

// A value paired with a named printer, for use as a "{}" argument.
template <typename F, typename T>
struct with_t {
  F printer;
  const T& value;
};

template <typename F, typename T>
with_t<F, T> with(F printer, const T& value) {
  return {printer, value};
}

// Prints the elements of a range with `sep` between them.
template <typename R, typename F>
void list(out& o, const R& items, std::string_view sep, F&& printer) {
  bool first = true;
  for (const auto& x : items) {
    if (!first) text(o, sep);
    first = false;
    printer(o, x);
  }
}

}  // namespace base::pretty

template <base::pretty::printable T>
struct fmt::formatter<T, char> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <typename Ctx>
  auto format(const T& v, Ctx& ctx) const {
    base::pretty::out o;
    pp(o, v);
    return std::copy(o.begin(), o.end(), ctx.out());
  }
};

template <typename F, typename T>
struct fmt::formatter<base::pretty::with_t<F, T>, char> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <typename Ctx>
  auto format(const base::pretty::with_t<F, T>& w, Ctx& ctx) const {
    base::pretty::out o;
    w.printer(o, w.value);
    return std::copy(o.begin(), o.end(), ctx.out());
  }
};
