#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vornapp_server {

// The Prometheus text exposition format, version 0.0.4: each family a "# HELP" and a
// "# TYPE" line, then its samples as `name{label="value",...} number`, one a line.
inline constexpr std::string_view EXPOSITION_CONTENT_TYPE =
    "text/plain; version=0.0.4; charset=utf-8";

struct MetricLabel {
  std::string_view name;
  std::string_view value;
};

// A label value with '\', '"' and a line feed escaped as the format wants.
std::string escaped_label_value(std::string_view value);
// A help text with '\' and a line feed escaped.
std::string escaped_help(std::string_view help);

// The "# HELP" and "# TYPE" lines of a family; `type` is "counter" or "gauge".
void write_metric_family(std::string& out, std::string_view name, std::string_view type,
                         std::string_view help);
// One sample line.
void write_metric_sample(std::string& out, std::string_view name,
                         std::initializer_list<MetricLabel> labels, std::uint64_t value);

}  // namespace vornapp_server
