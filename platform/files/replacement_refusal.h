#pragma once

#include <optional>
#include <string>

#include "platform/files/file_replacement.h"

namespace vornapp {

// Why an existing file `name` in `directory` may not be replaced, if it may not: it is a
// directory or anything but a plain file, it is read-only (no write permission bit, which
// root would otherwise pass over), or another program holds a lock or lease on it. None
// when there is no such file, or it may be replaced.
std::optional<FileReplacement> refusal_to_replace(int directory, const std::string& name);

}  // namespace vornapp
