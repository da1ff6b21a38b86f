/*
 * Tallies events in a hash map from text key to count and turns that map into metrics fields on
 * request.
 */
#include "dns/counter.hpp"

namespace dns {

void counter_table::add(std::string key) { ++counts_[std::move(key)]; }

std::vector<base::metrics::field> counter_table::fields() const {
  std::vector<base::metrics::field> r;
  r.reserve(counts_.size());
  for (const auto& [k, n] : counts_) r.push_back(base::metrics::uint_field(k, n));
  return r;
}

}  // namespace dns
