// The description shared by the record types whose data is one domain name
// (NS, CNAME, PTR): the name compressed on write and lower-cased in the
// canonical form, with the host check on read where the type asks for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/domain_name.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/text.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::rr {

// A string literal usable as a template argument ("NS").
template <std::size_t N>
struct fixed {
  char s[N];
  constexpr fixed(const char (&x)[N]) { std::copy_n(x, N, s); }
  constexpr std::string_view view() const { return {s, N - 1}; }
};

template <int Number, fixed Mnemonic, bool Host>
struct name_desc {
  using value = name::t;
  static constexpr int number = Number;
  static constexpr std::string_view mnemonic = Mnemonic.view();
  static constexpr bool compress_names = true;
  static constexpr bool lower_names = true;
  static result<value> read(wire::reader& r) {
    if constexpr (Host)
      return r.host();
    else
      return r.name();
  }
  static void write(wire::writer& w, const value& v) { w.name(v); }
  static int compare(const value& a, const value& b) { return base::domain_name::compare(a, b); }
  static void text(base::pretty::out& o, const value& v, const text_ctx& ctx) {
    base::pretty::text(o, name_text(ctx, v));
  }
  static value canonical(const value& v) { return base::domain_name::canonical(v); }
};

}  // namespace dns::rr
