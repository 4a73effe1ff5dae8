#pragma once

#include <filesystem>
#include <system_error>

namespace vornapp_server {

// Every byte from the descriptor `from` to `to`, through partial and interrupted reads and
// writes; false on failure, errno telling why.
bool copy_bytes(int from, int to);

// `to` made new (never replacing a file), with the bytes and permission bits of `from`. On
// failure, the cause as the system gave it (a full disk is "No space left on device", not
// a general input/output error); a partial `to` is removed.
std::error_code copy_to_new_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

}  // namespace vornapp_server
