// A signal or a hangup that ends the program while it writes the application file. A library
// preloaded into the program holds the write at one step, as a slow disk would, and the run
// is ended there: the directory keeps the earlier file as it was and gains no other file.
// Each case runs the whole courier form, so the cases of a step run side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/temporary_directory.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

#ifndef VORNAPP_FILE_WRITE_HOLD
#error "VORNAPP_FILE_WRITE_HOLD must name the preloaded library that holds a file's write"
#endif

namespace vornapp::e2e {
namespace {

// What the preloaded library writes to the terminal where it holds the program.
constexpr std::string_view HOLD_NOTE = "\x1b]7777;vornapp-held\x07";
constexpr std::string_view EARLIER_FILE = "earlier run\r\n";
// The whole form, its sweeps included, on a loaded machine under the sanitizers.
constexpr Milliseconds FORM_TIMEOUT{120'000};

// The terminal hung up, in place of a signal sent.
constexpr int HANGUP = 0;

// The signals whose default action ends the program, and a hangup.
constexpr std::array<int, 15> EVERY_ENDING = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,
                                              SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGUSR1,
                                              SIGUSR2, SIGALRM, SIGXCPU, SIGSYS,  HANGUP};

std::string ending_name(int ending) {
  return ending == HANGUP ? "hangup" : std::string("SIG") + sigabbrev_np(ending);
}

// Where the write is held: the preloaded library's settings.
struct Hold {
  const char* at;       // "sync": the content's sync; "move": just before the rename
  bool refuse_unnamed;  // as a file system that cannot make a file without a name
};

// The session's options for a run in `directory`, its write held as `hold` says (none: not
// held, the library not loaded).
SessionOptions run_options(const TemporaryDirectory& directory, const Hold* hold) {
  SessionOptions options = vornapp_options();
  options.working_directory = directory.path().string();
  if (hold == nullptr) return options;
  options.set_environment.emplace_back("LD_PRELOAD", VORNAPP_FILE_WRITE_HOLD);
  options.set_environment.emplace_back("VORNAPP_HOLD_AT", hold->at);
  if (hold->refuse_unnamed) options.set_environment.emplace_back("VORNAPP_REFUSE_UNNAMED", "1");
  // The sanitizers' runtime would refuse to start behind a library loaded before it.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  options.set_environment.emplace_back(
      "ASAN_OPTIONS",
      std::string(sanitizer_options ? sanitizer_options : "") + ":verify_asan_link_order=0");
  return options;
}

// From the title screen through the courier form: the handle Rat, every other answer empty,
// typed ahead. What went wrong; empty if nothing.
std::string answer_courier_form(PtySession& session) {
  if (!wait_for_title_prompt(session)) return "no title prompt";
  const TypedKeys keys = keys_for(session);
  session.send(keys.enter);
  if (!session.wait_until(
          [&] { return first_difference(session.screen(), menu_with_highlight(1)).empty(); })) {
    return "no menu";
  }
  std::string answers = keys.enter + keys.text("Rat") + keys.enter;
  for (int field = 2; field <= 23; ++field) answers += keys.enter;
  session.send(answers);
  return "";
}

// Whether the write is held, waiting for it as long as the form takes.
bool write_held(PtySession& session) {
  return session.wait_until([&] { return session.output().find(HOLD_NOTE) != std::string::npos; },
                            FORM_TIMEOUT);
}

void put_earlier_file(const TemporaryDirectory& directory) {
  std::ofstream(directory.path() / "RAT.APP", std::ios::binary) << EARLIER_FILE;
}

// One run in a directory of its own that holds an earlier RAT.APP.
class HeldRun {
 public:
  explicit HeldRun(const Hold& hold) : session_(run_options(directory(), &hold)) {}

  // Answers the courier form, waits until the write is held, and ends the run by `ending`.
  // What went wrong; empty if nothing.
  std::string end_by(int ending) {
    if (std::string problem = answer_courier_form(session_); !problem.empty()) return problem;
    if (!write_held(session_)) return "the write was not held";

    if (ending == HANGUP) {
      session_.hang_up();
    } else {
      session_.send_signal(ending);
    }
    const std::optional<ExitStatus> status = session_.wait_exit();
    if (!status) return "still running";
    std::string problems;
    if (!status->killed_by(ending == HANGUP ? SIGHUP : ending)) {
      problems += status->describe() + "; ";
    }
    const std::set<std::string> entries = directory_.entries();
    if (entries != std::set<std::string>{"RAT.APP"}) {
      problems += "the directory holds:";
      for (const std::string& entry : entries) problems += " " + entry;
    } else if (directory_.read("RAT.APP") != EARLIER_FILE) {
      problems += "the earlier file was changed";
    }
    return problems;
  }

 private:
  const TemporaryDirectory& directory() {
    put_earlier_file(directory_);
    return directory_;
  }

  TemporaryDirectory directory_;  // made, with its earlier file, before the session starts
  PtySession session_;
};

// Runs one program per ending at once, each driven by a thread of its own. The programs are
// all started first, from this thread, so that none inherits another's terminal.
void expect_only_the_earlier_file(const Hold& hold, std::span<const int> endings) {
  const rlimit no_core_files{0, 0};  // a core file would be one more file in the directory
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core_files), 0);
  std::vector<std::unique_ptr<HeldRun>> runs;
  for (std::size_t at = 0; at < endings.size(); ++at)
    runs.push_back(std::make_unique<HeldRun>(hold));
  std::vector<std::string> problems(endings.size());
  {
    std::vector<std::jthread> drivers;
    for (std::size_t at = 0; at < endings.size(); ++at) {
      drivers.emplace_back([&, at] { problems[at] = runs[at]->end_by(endings[at]); });
    }
  }
  for (std::size_t at = 0; at < endings.size(); ++at) {
    EXPECT_EQ(problems[at], "") << ending_name(endings[at]);
  }
}

// The file's content is all written and is being synced to the disk.
TEST(ApplicationFileEndedByASignal, WhileItsContentIsSyncedLeavesOnlyTheEarlierFile) {
  constexpr std::array<int, 3> ENDINGS = {SIGTERM, HANGUP, SIGKILL};
  expect_only_the_earlier_file({"sync", false}, ENDINGS);
}

// The complete file is about to take the earlier file's place.
TEST(ApplicationFileEndedByASignal, BeforeItTakesTheEarlierFilesPlaceLeavesOnlyThatFile) {
  expect_only_the_earlier_file({"move", false}, EVERY_ENDING);
}

// On a file system that cannot make a file without a name, the new file has one from the
// start: the whole write is exposed.
TEST(ApplicationFileEndedByASignal, WhereEveryNewFileHasANameLeavesOnlyTheEarlierFile) {
  expect_only_the_earlier_file({"sync", true}, EVERY_ENDING);
}

// SIGKILL lets no handler run: killed once its complete file has a temporary name, just
// before the move, the run leaves that temporary beside the earlier file. The next write of
// RAT.APP in that directory clears it, its writer having ended.
TEST(ApplicationFileEndedByASignal, KilledBeforeTheMoveLeavesATemporaryTheNextWriteClears) {
  const rlimit no_core_files{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core_files), 0);
  const TemporaryDirectory directory;
  put_earlier_file(directory);
  {
    const Hold before_the_move{"move", false};
    PtySession killed(run_options(directory, &before_the_move));
    ASSERT_EQ(answer_courier_form(killed), "");
    ASSERT_TRUE(write_held(killed));
    killed.send_signal(SIGKILL);
    ASSERT_TRUE(killed.wait_exit());
  }
  ASSERT_EQ(directory.entries().size(), 2u) << "the killed run's temporary";

  PtySession next(run_options(directory, nullptr));
  ASSERT_EQ(answer_courier_form(next), "");
  ASSERT_TRUE(next.wait_exit(FORM_TIMEOUT));
  EXPECT_EQ(directory.entries(), std::set<std::string>{"RAT.APP"});
  std::string written = "1\r\nCoder Application Form\r\nRat\r\n";
  for (int field = 2; field <= 23; ++field) written += "\r\n";
  EXPECT_EQ(directory.read("RAT.APP"), written);
}

}  // namespace
}  // namespace vornapp::e2e
