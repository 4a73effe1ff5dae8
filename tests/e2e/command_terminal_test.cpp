// A command that COMSPEC names and that misbehaves with the terminal it is given: the
// program takes the terminal back after it all the same.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/process_handle.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/temporary_directory.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

// The program in a directory of its own with COMSPEC naming a shell script of the test's
// (`script` its lines after "#!/bin/sh"); `pid` names a file the script may write to.
class CommandRun {
 public:
  // `launcher`, if given, starts the program: its arguments, then the program's path.
  explicit CommandRun(const std::string& script, bool as_job = false,
                      std::vector<std::string> launcher = {})
      : interpreter_(write_interpreter(script)), session_(options(as_job, std::move(launcher))) {}

  PtySession& session() { return session_; }
  const TemporaryDirectory& directory() const { return directory_; }

  // From the title screen to the rules item's command.
  void run_rules_item() {
    ASSERT_TRUE(wait_for_title_prompt(session_));
    const TypedKeys keys = keys_for(session_);
    ASSERT_TRUE(session_.send(keys.enter));
    for (int item = 1; item <= 4; ++item) {
      if (item > 1) {
        ASSERT_TRUE(session_.send(keys.down));
      }
      ASSERT_EQ(wait_for_menu(session_, item), "");
    }
    ASSERT_TRUE(session_.send(keys.enter));
  }

 private:
  std::string write_interpreter(const std::string& script) const {
    std::string path = (directory_.path() / "interpreter.sh").string();
    {
      std::ofstream file(path);
      file << "#!/bin/sh\n" << script;
    }
    if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path);
    return path;
  }
  SessionOptions options(bool as_job, std::vector<std::string> launcher) const {
    SessionOptions options = vornapp_options();
    if (!launcher.empty()) {
      launcher.push_back(options.argv.front());
      options.argv = std::move(launcher);
    }
    options.working_directory = directory_.path().string();
    options.set_environment.emplace_back("COMSPEC", interpreter_);
    options.as_job = as_job;
    return options;
  }

  TemporaryDirectory directory_;
  std::string interpreter_;
  PtySession session_;
};

// The pid a script wrote, killed when the test ends.
class LeftProcess {
 public:
  explicit LeftProcess(const TemporaryDirectory& directory, const char* name)
      : directory_(directory), name_(name) {}
  ~LeftProcess() {
    if (const std::optional<pid_t> left = pid()) ::kill(*left, SIGKILL);
  }
  std::optional<pid_t> pid() const {
    const std::string written = directory_.read(name_);
    if (written.empty()) return std::nullopt;
    return std::stoi(written);
  }
  LeftProcess(const LeftProcess&) = delete;
  LeftProcess& operator=(const LeftProcess&) = delete;

 private:
  const TemporaryDirectory& directory_;
  const char* name_;
};

// A shell with job control runs a pipeline in a process group of its own, in the terminal's
// foreground, and is killed before it can take the terminal back. The program takes it:
// the menu comes back and answers its keys.
TEST(CommandLeavingAnotherGroupInTheForeground, DoesNotKeepTheTerminalFromTheProgram) {
  CommandRun run(
      "set -m\n"
      "sh -c 'echo $$ > left.pid; kill -9 $PPID; exec sleep 60'\n");
  const LeftProcess pipeline(run.directory(), "left.pid");
  ASSERT_NO_FATAL_FAILURE(run.run_rules_item());
  ASSERT_EQ(wait_for_menu(run.session(), 1), "") << "after the command";
  ASSERT_TRUE(run.session().send(keys_for(run.session()).down));
  EXPECT_EQ(wait_for_menu(run.session(), 2), "");
  EXPECT_FALSE(run.session().has_exited());
}

// A command that stops (the suspend key typed to it) stops the program with it, as the job
// the user's shell knows; continued, the program continues the command in the foreground,
// and the menu comes back when it ends.
TEST(CommandThatStops, StopsTheProgramAndGoesOnWhenItIsContinued) {
  CommandRun run(
      "echo COMMAND RUNNING\n"
      "kill -TSTP $$\n"
      "echo COMMAND CONTINUED\n"
      "read line\n",
      /*as_job=*/true);
  ASSERT_NO_FATAL_FAILURE(run.run_rules_item());
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains(JOB_STOPPED_NOTICE); }));
  EXPECT_TRUE(session.screen().contains("COMMAND RUNNING"));
  EXPECT_FALSE(session.screen().contains("COMMAND CONTINUED"));

  ASSERT_TRUE(session.send("\r"));  // fg
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("COMMAND CONTINUED"); }));
  ASSERT_TRUE(session.send("done\r"));
  EXPECT_EQ(wait_for_menu(session, 1), "") << "after the command";
}

// Whether the process `pid` ends within `timeout`.
bool ends_within(pid_t pid, Milliseconds timeout) {
  const int handle = open_process_handle(pid);
  if (handle < 0) return true;  // already gone
  pollfd ended{handle, POLLIN, 0};
  const bool ended_in_time = ::poll(&ended, 1, static_cast<int>(timeout.count())) == 1;
  ::close(handle);
  return ended_in_time;
}

struct Launcher {
  const char* name;
  std::vector<std::string> argv;
  friend void PrintTo(const Launcher& launcher, std::ostream* out) { *out << launcher.name; }
};

class HangupWhileACommandIgnoringItRuns : public ::testing::TestWithParam<Launcher> {};

// The terminal hangs up while the command runs, a command that ignores the hangup: the run
// ends, and the command's group is hung up and, as nobody can reach it any more, killed.
// The program may not hear of the hangup by a signal: it ignores SIGHUP (as under nohup),
// or the shell that started it is the session's leader and goes first.
TEST_P(HangupWhileACommandIgnoringItRuns, EndsTheRunAndTheCommand) {
  CommandRun run(
      "trap '' HUP\n"
      "echo $PPID > program.pid\n"
      "echo $$ > command.pid\n"
      "echo COMMAND RUNNING\n"
      "exec sleep 60\n",
      /*as_job=*/false, GetParam().argv);
  const LeftProcess program(run.directory(), "program.pid");
  const LeftProcess command(run.directory(), "command.pid");
  ASSERT_NO_FATAL_FAILURE(run.run_rules_item());
  ASSERT_TRUE(
      run.session().wait_until([&] { return run.session().screen().contains("COMMAND RUNNING"); }));
  ASSERT_TRUE(program.pid() && command.pid());

  run.session().hang_up();
  EXPECT_TRUE(ends_within(*program.pid(), DEFAULT_TIMEOUT)) << "the program still runs";
  EXPECT_TRUE(ends_within(*command.pid(), Milliseconds(5'000))) << "the command still runs";
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, HangupWhileACommandIgnoringItRuns,
    ::testing::Values(Launcher{"IgnoringSighup", {"/bin/sh", "-c", "trap '' HUP; exec \"$0\""}},
                      Launcher{"UnderAShell", {"/bin/sh", "-c", "\"$0\"; exit"}}),
    [](const auto& test) { return std::string(test.param.name); });

// A signal that ends the program while the command runs hangs up the command's whole process
// group: what the command left running in the background goes with it. (The program runs
// under a shell that keeps the session, so that no hangup of the terminal does it instead.)
TEST(EndedBySignalWhileACommandRuns, HangsUpWhatTheCommandLeftRunningToo) {
  CommandRun run(
      "sleep 60 &\n"
      "echo $! > pipeline.pid\n"
      "echo $PPID > program.pid\n"
      "echo COMMAND RUNNING\n"
      "read line\n",
      /*as_job=*/false, {"/bin/sh", "-c", "\"$0\"; exec sleep 60"});
  const LeftProcess program(run.directory(), "program.pid");
  const LeftProcess pipeline(run.directory(), "pipeline.pid");
  ASSERT_NO_FATAL_FAILURE(run.run_rules_item());
  ASSERT_TRUE(
      run.session().wait_until([&] { return run.session().screen().contains("COMMAND RUNNING"); }));
  ASSERT_TRUE(program.pid() && pipeline.pid());

  ASSERT_EQ(::kill(*program.pid(), SIGTERM), 0);
  EXPECT_TRUE(ends_within(*program.pid(), DEFAULT_TIMEOUT)) << "the program still runs";
  EXPECT_TRUE(ends_within(*pipeline.pid(), Milliseconds(5'000)))
      << "what the command left running still runs";
}

}  // namespace
}  // namespace vornapp::e2e
