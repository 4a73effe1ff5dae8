#pragma once

#include <string>

namespace vornapp {

// A name beside `name` for a file not yet in place: a dot, `name`, then this process's
// number, a count and a random number, so that no other run is likely to pick it at the
// same moment. It begins with a dot, which no name the program gives a file does.
std::string temporary_name(const std::string& name);

}  // namespace vornapp
