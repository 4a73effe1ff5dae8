/*
 * Finds a file by name in one directory, whatever its letter case, and reads it in chunks into a
 * string. The reader opens the path without blocking, so waiting for data happens in poll(), where
 * a second descriptor can end it. The text stops at the mark, the limit or the end of the data,
 * whichever comes first.
 */
#include "interpreter/text_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/letter_case.h"
#include "posix/unique_fd.h"

namespace vornapp {

namespace {

bool is_plain_name(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\*?") == std::string_view::npos;
}

// Waits until `fd` can be read (or has hung up, or failed: the read tells) or `give_up`
// (-1: none) is readable; false for the latter, and when the wait itself fails.
bool wait_to_read(int fd, int give_up) {
  // With no `give_up` the count is 1, so poll() never looks at the second entry.
  pollfd watched[2] = {{fd, POLLIN, 0}, {give_up, POLLIN, 0}};
  const nfds_t count = give_up >= 0 ? 2 : 1;
  for (;;) {
    if (::poll(watched, count, -1) >= 0) break;
    if (errno != EINTR) return false;
  }
  // Any event on `give_up`, a hang-up included, wins even when `fd` is ready too.
  return count == 1 || watched[1].revents == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_text_file(const std::filesystem::path& directory,
                                                    std::string_view name) {
  if (!is_plain_name(name)) return std::nullopt;
  std::error_code error;
  std::optional<std::filesystem::path> found;
  std::string found_name;
  // A directory that cannot be opened yields none; an error partway ends the search with the best
  // match so far.
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string entry_name = entry->path().filename().string();
    if (!same_in_any_case(entry_name, name)) continue;
    std::error_code status_error;
    if (!entry->is_regular_file(status_error) && !entry->is_fifo(status_error)) continue;
    if (entry_name == name) return entry->path();
    // Directory order is arbitrary, so the lowest name in byte order is kept: for "readme",
    // "README" beats "Readme".
    if (!found || entry_name < found_name) {
      found = entry->path();
      found_name = entry_name;
    }
  }
  return found;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path, std::size_t limit,
                                          int give_up) {
  const vornapp_posix::UniqueFd file(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  constexpr std::size_t CHUNK = 64 * 1024;
  std::string text;
  while (text.size() < limit) {
    if (!wait_to_read(file.get(), give_up)) return std::nullopt;
    const std::size_t start = text.size();
    // The last chunk shrinks to fit: with a limit of 100000, a full first read of 65536 leaves
    // room for 34464.
    text.resize(start + std::min(CHUNK, limit - start));
    const ssize_t got = ::read(file.get(), text.data() + start, text.size() - start);
    text.resize(start + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0) {
      // Readiness can be gone by the time of the read, so this waits again; the resize above has
      // already dropped the unfilled bytes.
      if (errno == EAGAIN || errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return text;  // the end of the file, or a pipe's writer gone
    // The mark is one byte and cannot straddle two chunks, so only the new bytes are searched.
    const std::size_t mark = text.find(END_OF_FILE_MARK, start);
    if (mark != std::string::npos) {
      text.resize(mark);
      return text;
    }
  }
  return text;
}

}  // namespace vornapp
