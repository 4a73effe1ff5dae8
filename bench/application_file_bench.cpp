// Time to write one 30-line application file (the site form's), replacing the one before,
// in a fresh directory under the given path (default: the system's temporary directory).
// Each write is synced to the disk, so the figure is mostly the disk's.
//
//   application_file_bench [DIRECTORY] [WRITES]

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "forms/application_file.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const std::filesystem::path base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  const int writes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;

  std::string pattern = base / "vornapp-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const int directory = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    std::perror("open");
    return 1;
  }

  // A fully answered site form: 28 answers of typical lengths.
  std::vector<std::string> answers;
  for (int field = 1; field <= 28; ++field)
    answers.push_back(std::string(static_cast<std::size_t>(10 + field * 2), 'a'));
  answers[0] = "Rat";
  std::size_t bytes = std::string_view("3\r\nbullshit\r\n").size();
  for (const std::string& answer : answers) bytes += answer.size() + 2;

  std::vector<double> microseconds;
  microseconds.reserve(static_cast<std::size_t>(writes));
  for (int write = 0; write < writes; ++write) {
    const Clock::time_point start = Clock::now();
    const std::optional<vornapp::FatalError> failure =
        vornapp::write_application_file_in(directory, "3", "bullshit", answers[0], answers);
    const Clock::time_point end = Clock::now();
    if (failure) {
      std::fprintf(stderr, "write failed: %s\n", vornapp::message_of(*failure).data());
      return 1;
    }
    microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  ::close(directory);
  std::filesystem::remove_all(pattern);

  std::sort(microseconds.begin(), microseconds.end());
  const auto at = [&](double fraction) {
    return microseconds[static_cast<std::size_t>(fraction *
                                                 static_cast<double>(microseconds.size() - 1))];
  };
  std::printf("application file, 30 lines, %zu bytes, %d writes under %s\n", bytes, writes,
              base.c_str());
  std::printf("  median %.1f us   p10 %.1f us   p90 %.1f us   max %.1f us\n", at(0.5), at(0.1),
              at(0.9), microseconds.back());
  return 0;
}
