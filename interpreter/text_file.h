#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornapp {

// The end-of-file mark of a text file: TYPE shows nothing from it on (so a SAUCE record
// after the mark at the end of an art file never reaches the screen).
inline constexpr char END_OF_FILE_MARK = 0x1A;
// The most bytes TYPE reads of one file, so that a huge file cannot use up memory.
inline constexpr std::size_t TEXT_FILE_LIMIT = std::size_t{4} << 20;

// The regular file or named pipe in `directory` whose name is `name` without regard to
// letter case, as the PC's file system matched names; an exact match wins, then the first in
// name order.
// None for a name with a path separator or a wildcard, or when no such file is there.
std::optional<std::filesystem::path> find_text_file(const std::filesystem::path& directory,
                                                    std::string_view name);

// The file's bytes up to, not including, the first END_OF_FILE_MARK, and at most `limit`;
// none if it cannot be read, or once `give_up` (a descriptor; -1: none) is readable. Every read
// waits in poll() first, where `give_up` can end the wait: a named pipe is opened without
// waiting for a writer and then waited on as long as none writes, and a device that can be
// polled (a kernel log) likewise. (A file system that stops answering blocks in the read.)
std::optional<std::string> read_text_file(const std::filesystem::path& path,
                                          std::size_t limit = TEXT_FILE_LIMIT, int give_up = -1);

}  // namespace vornapp
