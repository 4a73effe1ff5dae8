/*
 * Appends metric families and samples as text to a string the caller owns. Callers write a
 * family's heading before its samples, as nothing here checks the order; names and types go out
 * unescaped.
 */
#include "server/core/exposition_format.h"

namespace vornapp_server {

namespace {

// One pass over the input, so added backslashes are not escaped again. With `quote`, a"b becomes
// a\"b; without it, the quote stays as it is.
std::string escaped(std::string_view text, bool quote) {
  std::string out;
  out.reserve(text.size());
  for (const char character : text) {
    if (character == '\\') {
      out += "\\\\";
    } else if (character == '\n') {
      out += "\\n";
    } else if (quote && character == '"') {
      out += "\\\"";
    } else {
      out += character;
    }
  }
  return out;
}

}  // namespace

std::string escaped_label_value(std::string_view value) {
  return escaped(value, true);
}

std::string escaped_help(std::string_view help) {
  return escaped(help, false);
}

void write_metric_family(std::string& out, std::string_view name, std::string_view type,
                         std::string_view help) {
  out += "# HELP ";
  out += name;
  out += " ";
  out += escaped_help(help);
  out += "\n# TYPE ";
  out += name;
  out += " ";
  out += type;
  out += "\n";
}

void write_metric_sample(std::string& out, std::string_view name,
                         std::initializer_list<MetricLabel> labels, std::uint64_t value) {
  out += name;
  // Without labels the braces are left out: `x 3`, against `x{a="1",b="2"} 3` with two.
  if (labels.size() != 0) {
    out += "{";
    bool first = true;
    for (const MetricLabel& label : labels) {
      if (!first) out += ",";
      first = false;
      out += label.name;
      out += "=\"";
      out += escaped_label_value(label.value);
      out += "\"";
    }
    out += "}";
  }
  out += " ";
  out += std::to_string(value);
  out += "\n";
}

}  // namespace vornapp_server
