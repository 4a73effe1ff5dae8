// The menu's fifth item in a real terminal: "type members.ans |more" through the default
// interpreter shows the art a page at a time, a key pages on, and the menu comes back with
// item 1 lit; a file whose read blocks is broken off as often as need be, and never keeps a
// thread or the program's keys.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/temporary_directory.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

#ifndef VORNAPP_NO_THREADS
#error "VORNAPP_NO_THREADS must name the preloaded library that refuses every new thread"
#endif

namespace vornapp::e2e {
namespace {

namespace fs = std::filesystem;

// A working directory of its own holding the longer art fixture as members.ans.
class MembersInfo : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(VORNAPP_SOURCE_DIR) / "tests/fixtures/ansi/pm-iniq.ans",
                  directory / "members.ans");
  }

  TemporaryDirectory scratch;
  const fs::path directory = scratch.path();
};

bool bottom_row_prompts(const TerminalEmulator& screen) {
  return screen.row_text(25).substr(0, 10) == "-- More --";
}

TEST_P(MembersInfo, ShowsTheArtPageByPageAndComesBackToTheMenu) {
  SessionOptions options = vornapp_options(GetParam());
  options.working_directory = directory.string();
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }))
      << first_difference(session.screen(), menu_with_highlight(1));
  for (int item = 2; item <= 5; ++item) {
    ASSERT_TRUE(session.send(keys.down));
    ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(item)); }))
        << "item " << item << ": " << first_difference(session.screen(), menu_with_highlight(item));
  }

  ASSERT_TRUE(session.send(keys.enter));
  const TerminalEmulator& screen = session.screen();
  ASSERT_TRUE(session.wait_until([&] { return bottom_row_prompts(screen); }))
      << screen.row_text(25);
  // 24 rows of the art have gone by: its first line has reached the top row.
  EXPECT_EQ(cell_difference(screen, 2, 7, Cell{0xDD, 0x01}), "");
  EXPECT_EQ(cell_difference(screen, 3, 8, Cell{0xDC, 0x0C}), "");
  EXPECT_EQ(cell_difference(screen, 3, 9, Cell{0xB1, 0x1C}), "");
  EXPECT_EQ(screen.row_text(23).substr(4, 32), "Fer the new version of Iniquity.");
  EXPECT_EQ(cell_difference(screen, 23, 5, Cell{'F', 0x0F}), "");
  EXPECT_EQ(cell_difference(screen, 25, 1, Cell{'-', 0x07}), "");
  EXPECT_FALSE(screen.contains("Iniquity is THE BEST"));

  // An arrow key goes to the pager, not to the menu: the last line comes, and a last wait.
  ASSERT_TRUE(session.send(keys.down));
  ASSERT_TRUE(session.wait_until([&] {
    return screen.row_text(24).substr(23, 20) == "Iniquity is THE BEST" &&
           bottom_row_prompts(screen);
  })) << screen.row_text(24);
  EXPECT_EQ(cell_difference(screen, 24, 24, Cell{'I', 0x0F}), "");
  EXPECT_EQ(screen.row_text(23).substr(3, 11), "a bit dude.");

  ASSERT_TRUE(session.send(keys.letter('x')));
  EXPECT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }))
      << first_difference(screen, menu_with_highlight(1));
  EXPECT_FALSE(session.has_exited());
}

// The threads the process runs now (0 if it cannot be told).
int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return 0;
}

// members.ans is a named pipe that no one writes to: TYPE's read blocks for ever. A break
// ends the command and the menu comes back; the read given up does not keep the program
// from ending afterwards.
TEST_P(MembersInfo, ABreakEndsTheCommandWhileTheFileIsBlocked) {
  fs::remove(directory / "members.ans");
  ASSERT_EQ(mkfifo((directory / "members.ans").c_str(), 0600), 0);
  SessionOptions options = vornapp_options(GetParam());
  options.working_directory = directory.string();
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));
  for (int item = 2; item <= 5; ++item) {
    ASSERT_TRUE(session.send(keys.down));
    ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(item)); }));
  }
  ASSERT_TRUE(session.send(keys.enter));
  // The read has begun on a thread of its own and blocks there. (No output tells of it:
  // the process is looked at every 10 ms while the terminal is kept read.)
  bool reading = false;
  for (int look = 0; look < 2000 && !reading; ++look) {
    reading = thread_count(session.pid()) == 2;
    if (!reading) session.wait_until([] { return false; }, Milliseconds(10));
  }
  ASSERT_TRUE(reading);

  // Ctrl+C, or Ctrl+Break where the keyboard protocol can report it.
  ASSERT_TRUE(session.send(keys.keyboard_protocol ? "\x1b[57362;5u" : keys.ctrl_c));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }))
      << first_difference(session.screen(), menu_with_highlight(1));

  // The run still ends as it should: a break in the courier form's first line read.
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().cursor().visible; }));
  ASSERT_TRUE(session.send(keys.ctrl_c));
  ASSERT_TRUE(session.wait_until(
      [&] { return session.screen().contains("Hit any key to return to system"); }));
  std::optional<ExitStatus> status;
  for (int attempt = 0; attempt < 40 && !status; ++attempt) {
    ASSERT_TRUE(session.send(keys.letter('x')));
    status = session.wait_exit(Milliseconds(250));
  }
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(status->code(), 0) << status->describe();
}

// Waits until the process runs `threads` threads, looking every 10 ms while the terminal is
// kept read (no output tells of it).
bool threads_become(PtySession& session, int threads) {
  for (int look = 0; look < 2000; ++look) {
    if (thread_count(session.pid()) == threads) return true;
    session.wait_until([] { return false; }, Milliseconds(10));
  }
  return false;
}

// Members Info from the menu with item 1 lit.
bool start_members_info(PtySession& session, const TypedKeys& keys) {
  for (int item = 2; item <= 5; ++item) {
    if (!session.send(keys.down) ||
        !session.wait_until([&] { return shows(session, menu_with_highlight(item)); })) {
      return false;
    }
  }
  return session.send(keys.enter);
}

// However often a read of the blocked file is broken off, its thread is gone each time: the
// program never holds more than the one reading thread.
TEST_P(MembersInfo, EveryBreakOffOfTheBlockedReadEndsItsThread) {
  fs::remove(directory / "members.ans");
  ASSERT_EQ(mkfifo((directory / "members.ans").c_str(), 0600), 0);
  SessionOptions options = vornapp_options(GetParam());
  options.working_directory = directory.string();
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));
    ASSERT_TRUE(start_members_info(session, keys));
    ASSERT_TRUE(threads_become(session, 2)) << "attempt " << attempt;
    ASSERT_TRUE(session.send(keys.ctrl_c));
    ASSERT_TRUE(threads_become(session, 1)) << "attempt " << attempt;
  }
  EXPECT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));
}

// Where no thread can be made, the file answers as one that cannot be read, at once: the read
// is never made on the program's own thread, where it would block every key.
TEST_P(MembersInfo, WithNoThreadToBeHadTheBlockedFileIsNotFound) {
  fs::remove(directory / "members.ans");
  ASSERT_EQ(mkfifo((directory / "members.ans").c_str(), 0600), 0);
  SessionOptions options = vornapp_options(GetParam());
  options.working_directory = directory.string();
  options.set_environment.emplace_back("LD_PRELOAD", VORNAPP_NO_THREADS);
  // The sanitizers' runtime would refuse to start behind a library loaded before it.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  options.set_environment.emplace_back(
      "ASAN_OPTIONS",
      std::string(sanitizer_options ? sanitizer_options : "") + ":verify_asan_link_order=0");
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));
  ASSERT_TRUE(start_members_info(session, keys));
  ASSERT_TRUE(session.wait_until([&] {
    return session.screen().contains("File not found - members.ans");
  })) << session.screen().row_text(1);
  ASSERT_TRUE(session.send(keys.letter('x')));  // the pager's wait at the end
  EXPECT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));
  EXPECT_EQ(thread_count(session.pid()), 1);
}

INSTANTIATE_TEST_SUITE_P(KeyboardProtocol, MembersInfo, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Answered" : "Unknown"; });

}  // namespace
}  // namespace vornapp::e2e
