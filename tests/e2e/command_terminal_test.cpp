// A command that COMSPEC names and that misbehaves with the terminal it is given: the
// program takes the terminal back after it all the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/temporary_directory.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

// Waits until the menu shows with `item` lit; the last difference seen if it never does.
std::string wait_for_menu(PtySession& session, int item) {
  std::string difference;
  session.wait_until([&] {
    difference = first_difference(session.screen(), menu_with_highlight(item));
    return difference.empty();
  });
  return difference;
}

// The program in a directory of its own with COMSPEC naming a shell script of the test's
// (`script` its lines after "#!/bin/sh"); `pid` names a file the script may write to.
class CommandRun {
 public:
  explicit CommandRun(const std::string& script, bool as_job = false)
      : interpreter_(write_interpreter(script)), session_(options(as_job)) {}

  PtySession& session() { return session_; }
  const TemporaryDirectory& directory() const { return directory_; }

  // From the title screen to the rules item's command.
  void run_rules_item() {
    ASSERT_TRUE(session_.wait_until([&] { return prompt_words_column(session_.screen()) != 0; }));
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
    const std::string path = (directory_.path() / "interpreter.sh").string();
    {
      std::ofstream file(path);
      file << "#!/bin/sh\n" << script;
    }
    if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path);
    return path;
  }
  SessionOptions options(bool as_job) const {
    SessionOptions options = vornapp_options();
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
    const std::string pid = directory_.read(name_);
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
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

}  // namespace
}  // namespace vornapp::e2e
