// The program run as a shell's job: stopped by the terminal's job control, it gives the
// terminal back while it is stopped, and takes it again and repaints once continued, in
// whatever wait the stop found it.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "forms/form_fields.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/terminal_restore_check.h"
#include "tests/e2e/support/typed_keys.h"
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

// Longer than any wait with a deadline lasts (the fatal report's pause, 250 ms): a stop held
// this long is continued after the wait's deadline has passed.
constexpr Milliseconds PAST_EVERY_DEADLINE{400};

// Where the program waits with a deadline: how to get there, what the screen shows there
// (the rows that still change left out), and a key that must still act after the continue.
struct TimedWait {
  const char* name;
  std::function<bool(PtySession&)> reach;
  ScreenMemory screen;
  std::vector<int> changing_rows;
  std::function<bool(PtySession&)> keys_still_act;
};

bool menu_reached(PtySession& session) {
  return wait_for_title_prompt(session) && session.send("\r") &&
         session.wait_until([&] { return shows(session, menu_with_highlight(1)); });
}

bool menu_picture_shown(PtySession& session) {
  return session.wait_until([&] {
    return shows(session, screen_of(MENU_SCREEN), {.skipped_rows = {CREDIT_ROW, FIRST_ITEM_ROW}});
  });
}

bool courier_form_shown(PtySession& session) {
  return session.wait_until([&] {
    return shows(session, screen_of(COURIER_SCREEN), {.skipped_rows = {COURIER_FIELDS[0].row}});
  });
}

bool waits_at_field(PtySession& session, const FieldSpec& field) {
  return session.wait_until([&] {
    const TerminalCursor cursor = session.screen().cursor();
    return cursor.visible && cursor.row == field.row && cursor.column == field.column;
  });
}

const TimedWait TIMED_WAITS[] = {
    {"TitlePromptStep",
     wait_for_title_prompt,
     screen_of(SPLASH_SCREEN),
     {PROMPT_ROW},
     [](PtySession& session) {
       return session.send("\r") &&
              session.wait_until([&] { return shows(session, menu_with_highlight(1)); });
     }},
    {"CreditSweep",
     [](PtySession& session) {
       return wait_for_title_prompt(session) && session.send("\r") && menu_picture_shown(session);
     },
     screen_of(MENU_SCREEN),
     {CREDIT_ROW, FIRST_ITEM_ROW},
     [](PtySession& session) {
       return session.wait_until([&] { return shows(session, menu_with_highlight(1)); }) &&
              session.send("\x1b[B") &&
              session.wait_until([&] { return shows(session, menu_with_highlight(2)); });
     }},
    {"FieldSweep",
     [](PtySession& session) {
       return menu_reached(session) && session.send("\r") && courier_form_shown(session);
     },
     screen_of(COURIER_SCREEN),
     {COURIER_FIELDS[0].row},
     [](PtySession& session) {
       return waits_at_field(session, COURIER_FIELDS[0]) && session.send("Rat\r") &&
              waits_at_field(session, COURIER_FIELDS[1]) &&
              session.screen().row_text(COURIER_FIELDS[0].row).find("Rat") != std::string::npos;
     }},
    {"FatalReportPause",
     [](PtySession& session) {
       return menu_reached(session) && session.send("\r") &&
              waits_at_field(session, COURIER_FIELDS[0]) && session.send("\x03") &&
              session.wait_until(
                  [&] { return session.screen().contains("Hit any key to return to system"); });
     },
     screen_of(COURIER_SCREEN),
     {COURIER_FIELDS[0].row, COURIER_FIELDS[0].row + 1},
     [](PtySession& session) {
       std::optional<ExitStatus> status;
       // The pause may still run: keys typed in it are thrown away, as on the PC.
       for (int attempt = 0; attempt < 40 && !status; ++attempt) {
         if (!session.send("x")) return false;
         status = session.wait_exit(Milliseconds(250));
       }
       return status && status->exited() && terminal_restore_problems(session).empty();
     }},
};

void PrintTo(const TimedWait& wait, std::ostream* out) {
  *out << wait.name;
}

class StoppedInATimedWait : public ::testing::TestWithParam<TimedWait> {};

// A stop in a wait with a deadline (continued once the deadline has passed) takes the
// terminal again on the continue: the screen comes back whole and keys act.
TEST_P(StoppedInATimedWait, RepaintsTheScreenWholeAndTakesKeysAfterFg) {
  const TimedWait& wait = GetParam();
  SessionOptions options = vornapp_options();
  options.as_job = true;
  PtySession session(options);
  ASSERT_TRUE(wait.reach(session));
  const pid_t job = session.foreground_process_group();
  ASSERT_GT(job, 0);

  ASSERT_EQ(::kill(-job, SIGTSTP), 0);
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains(JOB_STOPPED_NOTICE); }));
  session.wait_until([] { return false; }, PAST_EVERY_DEADLINE);
  ASSERT_TRUE(session.send("\r"));  // fg
  std::string difference;
  EXPECT_TRUE(session.wait_until([&] {
    difference =
        first_difference(session.screen(), wait.screen, {.skipped_rows = wait.changing_rows});
    return difference.empty() && !session.screen().contains(JOB_STOPPED_NOTICE);
  })) << difference;
  const std::optional<termios> settings = session.current_settings();
  ASSERT_TRUE(settings);
  EXPECT_TRUE(is_raw(*settings) || session.has_exited());
  EXPECT_TRUE(wait.keys_still_act(session));
}

INSTANTIATE_TEST_SUITE_P(Waits, StoppedInATimedWait, ::testing::ValuesIn(TIMED_WAITS),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vornapp::e2e
