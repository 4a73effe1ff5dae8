// The program run as a shell's job: stopped by the terminal's job control, it gives the
// terminal back while it is stopped, and takes it again and repaints once continued.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstring>
#include <string>

#include "screen/pictures/pictures.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/terminal_restore_check.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

bool is_raw(const termios& settings) {
  return (settings.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// SIGTTIN and SIGTTOU come to a job that reads or sets the terminal while another group has
// it; they stop the program as SIGTSTP does.
class StoppedBy : public ::testing::TestWithParam<int> {};

TEST_P(StoppedBy, GivesTheTerminalBackAndTakesItAgainWhenContinued) {
  SessionOptions options = vornapp_options();
  options.as_job = true;
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  const pid_t job = session.foreground_process_group();
  ASSERT_GT(job, 0);
  ASSERT_NE(job, session.pid());

  ASSERT_EQ(::kill(-job, GetParam()), 0);
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains(JOB_STOPPED_NOTICE); }));
  EXPECT_EQ(terminal_restore_problems(session), "");

  ASSERT_TRUE(session.send("\r"));  // fg
  std::string difference;
  ASSERT_TRUE(session.wait_until([&] {
    difference = first_difference(session.screen(), screen_of(SPLASH_SCREEN),
                                  {.skipped_rows = {PROMPT_ROW}});
    return difference.empty() && prompt_words_column(session.screen()) != 0;
  })) << difference;
  const std::optional<termios> settings = session.current_settings();
  ASSERT_TRUE(settings);
  EXPECT_TRUE(is_raw(*settings));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBy, ::testing::Values(SIGTTIN, SIGTTOU),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
}  // namespace vornapp::e2e
