#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vornapp {

// A text file read (read_text_file) on a thread of its own, so that a read that blocks (a
// named pipe that no one writes to, a network file system that has stopped answering, a
// kernel log) cannot keep the interpreter from taking keys: the interpreter waits for it in
// short spells and makes its break check between them.
//
// One such thread at most runs at a time, whatever happens and however often: a read asked
// for while an earlier one still runs (one given up that is blocked where it cannot be woken,
// in a file system that has stopped answering) answers at once as a file that cannot be read,
// and so does one for which no thread can be made (a process at its limits). The read is never
// made on the interpreter's own thread. A read given up is told so through a pipe it waits on
// with the file, so that a pipe's or a polled device's read ends at once; the thread owns
// everything it touches, so nothing waits for it beyond a moment.
class BackgroundRead {
 public:
  BackgroundRead(const std::filesystem::path& path, std::size_t limit);
  // Gives the read up if it has not finished, and gives it a moment to end.
  ~BackgroundRead();
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;

  // Whether the read has finished, waiting up to `longest` for it.
  bool wait(std::chrono::milliseconds longest);
  // The file's text once the read has finished, as read_text_file gives it (none also when it
  // could not be made). Throws std::bad_alloc when the text did not fit in memory.
  std::optional<std::string> take_text();

 private:
  // What the reading thread and the interpreter share; the thread keeps it alive.
  struct Shared;
  static void read_into(Shared& shared, const std::filesystem::path& path, std::size_t limit);

  std::shared_ptr<Shared> shared_;
};

}  // namespace vornapp
