// A registry of named metrics sources.
//
// A source has a name, a documentation text, fixed tags and a data function
// from one event to the data.  Each event reported to a source goes through
// its data function; the data goes to the installed reporter, if any.
// Fields hold unsigned integers, the one kind of value reported so far;
// sources carry no duration or status fields.
//
// The registry is not synchronized: one thread reports at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ptime.hpp"

namespace base::metrics {

struct field {
  std::string name;
  std::optional<std::string> doc;
  std::optional<std::string> unit;
  std::uint64_t value;
};

// An unsigned-integer field.
field uint_field(std::string name, std::uint64_t value, std::optional<std::string> doc = std::nullopt,
           std::optional<std::string> unit = std::nullopt);

struct data {
  std::optional<ptime::t> timestamp;
  std::vector<field> fields;
};

// Data of the fields, without a time stamp.
data of_fields(std::vector<field> fields);

using tags = std::vector<std::pair<std::string, std::string>>;

// What the registry knows of a source, whatever its event type.
struct source_info {
  std::string name;
  std::string doc;
  metrics::tags tags;
};

// Registers a source description; sources of the same name may coexist.
// Descriptions live for the whole process.
const source_info& register_source(std::string_view name, std::string_view doc, tags t);
std::vector<const source_info*> sources();

using reporter = std::function<void(const source_info&, const data&)>;
// Installs r, returning the previous reporter (empty when none was installed).
reporter set_reporter(reporter r);
// Hands d of src to the reporter, if one is installed.
void publish(const source_info& src, const data& d);

template <typename Event>
class source {
 public:
  using data_fn = std::function<data(const Event&)>;

  source(const source_info& info, data_fn f) : info_(&info), f_(std::move(f)) {}

  const source_info& info() const { return *info_; }
  // Runs the data function on ev and publishes the result.
  void report(const Event& ev) const { publish(*info_, f_(ev)); }

 private:
  const source_info* info_;
  data_fn f_;
};

template <typename Event>
source<Event> create(std::string_view name, std::string_view doc, tags t, typename source<Event>::data_fn f) {
  return source<Event>(register_source(name, doc, std::move(t)), std::move(f));
}

}  // namespace base::metrics
