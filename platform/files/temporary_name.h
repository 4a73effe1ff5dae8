#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files/temporary_writer.h"

namespace vornapp {

// A name beside `name` for a file not yet in place: a dot, `name`, a dot, then the writer
// (its process number, its start, its machine in 16 hexadecimal digits), a count and a random
// number in 16 hexadecimal digits, joined by hyphens; so that no other run is likely to pick
// it at the same moment, and a later run can tell whether its writer may still live. It
// begins with a dot, which no name the program gives a file does.
std::string temporary_name(const std::string& name, const TemporaryWriter& writer = this_writer());

// The writer that `entry` names, when it is a temporary name beside `name` as temporary_name
// makes them; none for any other entry.
std::optional<TemporaryWriter> writer_of(std::string_view entry, std::string_view name);

}  // namespace vornapp
