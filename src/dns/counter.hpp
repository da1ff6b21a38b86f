// Usage counters: events counted by a text key, published as unsigned-integer
// fields of a metrics source.
//
// A counter's table is shared by the functions made for it and by nothing
// else; counts only grow.  Not synchronized: one thread counts at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/metrics.hpp"

namespace dns {

// Counts by text key.
class counter_table {
 public:
  counter_table() : counts_(7) {}  // seven buckets to start with
  // Adds 1 to the count of key (a new key starts from 0).
  void add(std::string key);
  // One unsigned-integer field per key, named by the key, without a
  // documentation text or unit; in no fixed order.
  std::vector<base::metrics::field> fields() const;

 private:
  std::unordered_map<std::string, std::uint64_t> counts_;
};

template <typename Event>
using counter_key = std::function<std::string(const Event&)>;

template <typename Event>
struct counter {
  std::function<void(const Event&)> count;               // counts the event under its key
  std::function<std::vector<base::metrics::field>()> fields;  // the fields of all counts
};

// Two functions over one new table.  Event is named explicitly:
// create_counter<std::string>(f).
template <typename Event>
counter<Event> create_counter(counter_key<Event> key) {
  auto table = std::make_shared<counter_table>();
  return counter<Event>{[table, key = std::move(key)](const Event& ev) { table->add(key(ev)); },
                        [table] { return table->fields(); }};
}

// A metrics source named name, documented "Counter metrics", without tags,
// over a table of its own: each event reported is counted, and the data are
// the fields of all counts, without a time stamp.
template <typename Event>
base::metrics::source<Event> counter_metrics(counter_key<Event> key, std::string_view name) {
  auto c = create_counter<Event>(std::move(key));
  return base::metrics::create<Event>(name, "Counter metrics", {}, [c = std::move(c)](const Event& ev) {
    c.count(ev);
    return base::metrics::of_fields(c.fields());
  });
}

}  // namespace dns
