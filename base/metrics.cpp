/*
 * Holds the process-wide list of metrics sources and the single reporter that receives published
 * data. Registration and publishing are independent: publish does not look the source up in the
 * list.
 */
#include "base/metrics.hpp"

#include <deque>

namespace base::metrics {

namespace {

struct state {
  // Appending must not move earlier entries, since metrics::source keeps a pointer to its
  // description.
  std::deque<source_info> srcs;  // stable addresses
  reporter rep;
};

state& st() {
  static state s;
  return s;
}

}  // namespace

field uint_field(std::string name, std::uint64_t value, std::optional<std::string> doc, std::optional<std::string> unit) {
  return field{std::move(name), std::move(doc), std::move(unit), value};
}

data of_fields(std::vector<field> fields) { return data{std::nullopt, std::move(fields)}; }

const source_info& register_source(std::string_view name, std::string_view doc, tags t) {
  // Appends without a name check, so registering a name twice yields two distinct descriptions.
  return st().srcs.emplace_back(source_info{std::string(name), std::string(doc), std::move(t)});
}

std::vector<const source_info*> sources() {
  std::vector<const source_info*> r;
  for (const auto& s : st().srcs) r.push_back(&s);
  return r;
}

reporter set_reporter(reporter r) { return std::exchange(st().rep, std::move(r)); }

void publish(const source_info& src, const data& d) {
  if (st().rep) st().rep(src, d);
}

}  // namespace base::metrics
