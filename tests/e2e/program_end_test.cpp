// How the program gives its terminal back: at its own end (a break in a form's line read)
// and when a signal ends it while the title screen runs. Either way the terminal's modes
// are undone and the last picture stays on the screen.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "forms/form_fields.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/process_handle.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/temporary_directory.h"
#include "tests/e2e/support/terminal_restore_check.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

class ProgramEnd : public ::testing::TestWithParam<bool> {};

// Title screen, menu, courier form; Ctrl+C at the first field's line read ends the run
// with "*Break*" and, after a key, exit status 0.
TEST_P(ProgramEnd, AtABreakLeavesTheFormOnARestoredTerminal) {
  PtySession session(vornapp_options(GetParam()));
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");

  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] {
    return session.screen().cursor().visible &&
           first_difference(session.screen(), screen_of(COURIER_SCREEN)).empty();
  })) << first_difference(session.screen(), screen_of(COURIER_SCREEN));
  const FieldSpec& first_field = COURIER_FIELDS.front();
  EXPECT_EQ(session.screen().cursor().row, first_field.row);

  ASSERT_TRUE(session.send(keys.ctrl_c));
  ASSERT_TRUE(session.wait_until([&] {
    return session.screen().contains("Hit any key to return to system");
  })) << session.screen().row_text(first_field.row);
  EXPECT_TRUE(session.screen().contains("*Break*"));
  // Keys typed during the report's pause are thrown away: press until one is taken.
  std::optional<ExitStatus> status;
  for (int attempt = 0; attempt < 40 && !status; ++attempt) {
    ASSERT_TRUE(session.send(keys.letter('x')));
    status = session.wait_exit(Milliseconds(250));
  }
  ASSERT_TRUE(status) << "no key ended the report's wait";
  EXPECT_EQ(status->code(), 0) << status->describe();
  EXPECT_EQ(terminal_restore_problems(session), "");

  std::vector<int> written_rows;
  for (int row = first_field.row; row <= SCREEN_ROWS; ++row) written_rows.push_back(row);
  EXPECT_EQ(
      first_difference(session.screen(), screen_of(COURIER_SCREEN), {.skipped_rows = written_rows}),
      "");
}

INSTANTIATE_TEST_SUITE_P(Keys, ProgramEnd, ::testing::Bool(),
                         [](const auto& test) { return keyboard_name(test.param); });

struct EndingSignal {
  int signal;
  bool keyboard_protocol;
};

class EndedBySignal : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(EndedBySignal, WhileTheTitleScreenRunsRestoresTheTerminal) {
  PtySession session(vornapp_options(GetParam().keyboard_protocol));
  ASSERT_EQ(wait_for_screen(session, screen_of(SPLASH_SCREEN), {.skipped_rows = {PROMPT_ROW}}), "");
  ASSERT_TRUE(wait_for_title_prompt(session));
  session.send_signal(GetParam().signal);
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_TRUE(status->killed_by(GetParam().signal)) << status->describe();
  EXPECT_EQ(terminal_restore_problems(session), "");
  EXPECT_EQ(
      first_difference(session.screen(), screen_of(SPLASH_SCREEN), {.skipped_rows = {PROMPT_ROW}}),
      "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         ::testing::Values(EndingSignal{SIGTERM, false},
                                           EndingSignal{SIGTERM, true}, EndingSignal{SIGHUP, false},
                                           EndingSignal{SIGHUP, true}, EndingSignal{SIGINT, false}),
                         [](const auto& test) {
                           return std::string(sigabbrev_np(test.param.signal)) +
                                  keyboard_name(test.param.keyboard_protocol);
                         });

// A signal ends the program with the terminal's cursor below the last row with text, as the
// program's own end does, not in the field being read, where the shell would write next.
TEST(EndedBySignalInAForm, LeavesTheCursorBelowTheForm) {
  PtySession session(vornapp_options());
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().cursor().visible; }));

  session.send_signal(SIGTERM);
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_TRUE(status->killed_by(SIGTERM)) << status->describe();
  EXPECT_EQ(terminal_restore_problems(session), "");
  int last_text_row = 0;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      if (COURIER_SCREEN.cell(row, column).character != ' ') last_text_row = row;
    }
  }
  EXPECT_GT(session.screen().cursor().row, last_text_row);
  EXPECT_EQ(session.screen().cursor().column, 1);
}

// Started in a background job with SIGTTIN and SIGTTOU ignored, the program takes the
// terminal (its settings may be changed) but its reads fail; it ends as at a hangup, giving
// the terminal back first, since it is still there for the shell.
TEST(UnreadableTerminal, AFailedReadEndsTheRunWithTheTerminalGivenBack) {
  SessionOptions options = vornapp_options();
  options.argv = {"/bin/sh", "-c", "trap '' TTIN TTOU; set -m; \"$0\" & wait $!",
                  VORNAPP_EXECUTABLE};
  PtySession session(options);
  // Its first read may be of the terminal's answer to its query; a key, if it still runs.
  ASSERT_TRUE(
      session.wait_until([&] { return session.output().find("\x1b[?25l") != std::string::npos; }));
  (void)session.send("\r");
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(terminal_restore_problems(session), "");
}

// The one child process of `parent`; -1 if there is none.
pid_t child_of(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// Whether process `handle` ends within `timeout`.
bool ends_within(int handle, Milliseconds timeout) {
  pollfd ended{handle, POLLIN, 0};
  return ::poll(&ended, 1, static_cast<int>(timeout.count())) == 1;
}

// A signal that ends the program while the program COMSPEC names runs ends that program
// too, rather than leaving it on the terminal taking the keys meant for the shell.
// (The program runs under a shell that keeps the terminal's session, as a login shell does;
// were the program the session's leader, its end would hang the terminal up for all.)
TEST(EndedBySignalWhileACommandRuns, LeavesNoProgramOfItsOwnOnTheTerminal) {
  TemporaryDirectory directory;
  const std::string interpreter = (directory.path() / "interpreter.sh").string();
  {
    std::ofstream file(interpreter);
    file << "#!/bin/sh\necho $$ > '" << (directory.path() / "pid").string()
         << "'\necho COMMAND RUNNING\nread line\n";
  }
  ASSERT_EQ(chmod(interpreter.c_str(), 0755), 0);
  SessionOptions options = vornapp_options();
  options.argv = {"/bin/sh", "-c", "\"$0\"; exec sleep 60", VORNAPP_EXECUTABLE};
  options.working_directory = directory.path().string();
  options.set_environment.emplace_back("COMSPEC", interpreter);
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  for (int item = 1; item <= 4; ++item) {
    if (item > 1) {
      ASSERT_TRUE(session.send(keys.down));
    }
    ASSERT_EQ(wait_for_screen(session, menu_with_highlight(item)), "");
  }
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("COMMAND RUNNING"); }));
  const pid_t program = child_of(session.pid());
  const pid_t command = std::stoi(directory.read("pid"));
  const int program_handle = open_process_handle(program);
  const int command_handle = open_process_handle(command);
  ASSERT_GE(program_handle, 0);
  ASSERT_GE(command_handle, 0);

  ASSERT_EQ(::kill(program, SIGTERM), 0);
  EXPECT_TRUE(ends_within(program_handle, DEFAULT_TIMEOUT)) << "the program still runs";
  const bool command_ended = ends_within(command_handle, Milliseconds(5'000));
  if (!command_ended) ::kill(command, SIGKILL);
  ::close(program_handle);
  ::close(command_handle);
  EXPECT_TRUE(command_ended) << "the command still runs on the terminal";
}

}  // namespace
}  // namespace vornapp::e2e
