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
// short spells and makes its break check between them. A read given up while it blocks is
// left to end with the program; it owns everything it touches, so nothing waits for it.
class BackgroundRead {
 public:
  BackgroundRead(const std::filesystem::path& path, std::size_t limit);

  // Whether the read has finished, waiting up to `longest` for it.
  bool wait(std::chrono::milliseconds longest);
  // The file's text once the read has finished, as read_text_file gives it. Throws
  // std::bad_alloc when the text did not fit in memory.
  std::optional<std::string> take_text();

 private:
  // What the reading thread and the interpreter share; the thread keeps it alive.
  struct Shared;
  static void read_into(Shared& shared, const std::filesystem::path& path, std::size_t limit);

  std::shared_ptr<Shared> shared_;
};

}  // namespace vornapp
