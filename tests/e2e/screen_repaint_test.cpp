// The screen on a terminal that is not simply 80 x 25 for the whole run: a taller one keeps
// what it shows below row 25; after a stop and `fg`, and after the window shrinks below
// 80 x 25 and grows back, the screen comes back whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <string>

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

constexpr std::string_view KEPT_TEXT = "written below the screen before the start";
constexpr int KEPT_ROW = 28;

bool splash_whole(const PtySession& session) {
  return first_difference(session.screen(), screen_of(SPLASH_SCREEN),
                          {.skipped_rows = {PROMPT_ROW}})
             .empty() &&
         prompt_row_problems(session.screen(), SPLASH_SCREEN).empty();
}

// Waits until the program has sent something more than `sent` bytes.
bool sends_more(PtySession& session, std::size_t sent) {
  return session.wait_until([&] { return session.output_size() > sent; });
}

bool menu_reached(PtySession& session) {
  return wait_for_title_prompt(session) && session.send(keys_for(session).enter) &&
         session.wait_until([&] { return shows(session, menu_with_highlight(1)); });
}

TEST(TallerTerminal, OnlyRowsOneToTwentyFiveChange) {
  SessionOptions options = vornapp_options(false, 30, 80);
  // Text on the terminal before the program starts: some where the screen goes, some below.
  const std::string before = "printf 'old text at the top\\033[" + std::to_string(KEPT_ROW) +
                             ";5H" + std::string(KEPT_TEXT) + "\\033[1;1H'; exec " +
                             VORNAPP_EXECUTABLE;
  options.argv = {"/bin/sh", "-c", before};
  PtySession session(options);
  ASSERT_TRUE(session.wait_until([&] { return splash_whole(session); }))
      << first_difference(session.screen(), screen_of(SPLASH_SCREEN));
  const std::string kept_row = "    " + std::string(KEPT_TEXT);
  for (int row = 26; row <= 30; ++row) {
    const std::string text = session.screen().row_text(row);
    EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), row == KEPT_ROW ? kept_row : "")
        << "row " << row;
  }

  session.send_signal(SIGTERM);
  ASSERT_TRUE(session.wait_exit());
  EXPECT_EQ(terminal_restore_problems(session), "");
  // The title picture's last text is the prompt (its rows 24 and 25 are blank): the cursor
  // is left on the row below it, as on an 80 x 25 terminal.
  EXPECT_EQ(session.screen().cursor().row, PROMPT_ROW + 1);
  EXPECT_EQ(session.screen().cursor().column, 1);
  EXPECT_TRUE(session.screen().row_text(KEPT_ROW).starts_with(kept_row));
}

TEST(StoppedAndContinued, TheMenuComesBackWholeAfterTheStopAndFg) {
  SessionOptions options = vornapp_options();
  options.as_job = true;
  PtySession session(options);
  ASSERT_TRUE(menu_reached(session));
  ASSERT_TRUE(session.send(keys_for(session).down));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(2)); }));
  const pid_t job = session.foreground_process_group();
  ASSERT_GT(job, 0);

  ASSERT_EQ(::kill(-job, SIGTSTP), 0);  // what the suspend key sends
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains(JOB_STOPPED_NOTICE); }));
  EXPECT_FALSE(shows(session, menu_with_highlight(2))) << "the stop left the menu as it was";
  ASSERT_TRUE(session.send("\r"));  // fg
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(2)); }))
      << first_difference(session.screen(), menu_with_highlight(2));
  // It goes on from where it was.
  ASSERT_TRUE(session.send(keys_for(session).down));
  EXPECT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(3)); }))
      << first_difference(session.screen(), menu_with_highlight(3));
}

TEST(ShrunkAndGrownBack, TheTitleScreenComesBackWholeWithItsPromptStillSliding) {
  PtySession session(vornapp_options());
  ASSERT_TRUE(session.wait_until([&] { return splash_whole(session); }));
  session.resize(20, 60);
  // The small window's repaint; the prompt slides on in row 23, which it cannot show.
  ASSERT_TRUE(sends_more(session, session.output_size()));
  session.resize(25, 80);
  ASSERT_TRUE(session.wait_until([&] { return splash_whole(session); }))
      << first_difference(session.screen(), screen_of(SPLASH_SCREEN))
      << prompt_row_problems(session.screen(), SPLASH_SCREEN);
  const int column = prompt_words_column(session.screen());
  EXPECT_TRUE(session.wait_until(
      [&] { return splash_whole(session) && prompt_words_column(session.screen()) != column; }));
}

TEST(ShrunkAndGrownBack, TheMenuComesBackWholeAndStillAnswersItsKeys) {
  PtySession session(vornapp_options());
  ASSERT_TRUE(menu_reached(session));
  session.resize(20, 60);
  ASSERT_TRUE(sends_more(session, session.output_size()));  // the small window's repaint
  EXPECT_FALSE(shows(session, menu_with_highlight(1)));
  session.resize(25, 80);
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }))
      << first_difference(session.screen(), menu_with_highlight(1));
  ASSERT_TRUE(session.send(keys_for(session).down));
  EXPECT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(2)); }))
      << first_difference(session.screen(), menu_with_highlight(2));
}

}  // namespace
}  // namespace vornapp::e2e
