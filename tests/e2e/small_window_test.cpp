// A window smaller than 80 x 25 at the start: one line names its size and what is needed,
// and the program waits. A resize that makes it large enough starts the title picture;
// Enter starts the program as it would in an unsupported video mode, and a window grown
// later brings the screen back whole; Ctrl+C leaves with the terminal given back. A door's terminal
// of 0 x 0 counts as 80 x 25 and gets no notice.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "screen/pictures/pictures.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/terminal_restore_check.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

bool title_shown(const PtySession& session) {
  return first_difference(session.screen(), screen_of(SPLASH_SCREEN),
                          {.skipped_rows = {PROMPT_ROW}})
             .empty() &&
         prompt_words_column(session.screen()) != 0;
}

TEST(SmallWindow, NamesItsSizeAndStartsTheTitleOnceResizedTo80x25) {
  PtySession session(vornapp_options(false, 24, 80));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains(SMALL_WINDOW_NOTICE); }));
  EXPECT_EQ(session.screen().row_text(1).substr(0, 15), "Window 80 x 24;");
  EXPECT_NE(session.screen().row_text(1).find("Starts once large enough, or on Enter."),
            std::string::npos);
  // Still too small: the line is brought up to date, and the program still waits.
  session.resize(24, 100);
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("Window 100 x 24;"); }));
  EXPECT_FALSE(session.screen().contains("Press Enter!"));
  session.resize(25, 80);
  EXPECT_TRUE(session.wait_until([&] { return title_shown(session); }))
      << session.screen().row_text(1);
  EXPECT_FALSE(session.screen().contains(SMALL_WINDOW_NOTICE));
  EXPECT_FALSE(session.screen().contains("Unsupported"));
}

TEST(SmallWindow, EnterStartsTheProgramInTheUnsupportedVideoMode) {
  PtySession session(vornapp_options(false, 24, 80));
  ASSERT_TRUE(start_past_small_window_notice(session));
  ASSERT_TRUE(wait_for_title_prompt(session));
  EXPECT_EQ(session.screen().row_text(1).substr(0, 22), "Unsupported Video Mode");
  EXPECT_FALSE(session.screen().contains(SMALL_WINDOW_NOTICE));
}

// Started on Enter in the unsupported mode, the run shows its current screen whole once the
// window has grown to 80 x 25: the picture it could not show, under what it printed since.
struct GrownLater {
  const char* name;
  bool at_the_menu;  // else on the title screen
};

void PrintTo(const GrownLater& grown, std::ostream* out) {
  *out << grown.name;
}

class GrownAfterEnter : public ::testing::TestWithParam<GrownLater> {};

TEST_P(GrownAfterEnter, BringsTheCurrentScreenBackWhole) {
  PtySession session(vornapp_options(false, 24, 80));
  ASSERT_TRUE(start_past_small_window_notice(session));
  ASSERT_TRUE(wait_for_title_prompt(session));
  if (GetParam().at_the_menu) {
    ASSERT_TRUE(session.send("\r"));
    ASSERT_TRUE(
        session.wait_until([&] { return session.screen().contains("Courier Application"); }));
  }
  session.resize(25, 80);
  if (GetParam().at_the_menu) {
    ASSERT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");
    ASSERT_TRUE(session.send("\x1b[B"));
    EXPECT_EQ(wait_for_screen(session, menu_with_highlight(2)), "");
  } else {
    EXPECT_TRUE(session.wait_until([&] { return title_shown(session); }))
        << first_difference(session.screen(), screen_of(SPLASH_SCREEN));
    ASSERT_TRUE(session.send("\r"));
    EXPECT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");
  }
  EXPECT_FALSE(session.screen().contains("Unsupported"));
}

INSTANTIATE_TEST_SUITE_P(Screens, GrownAfterEnter,
                         ::testing::Values(GrownLater{"TitleScreen", false},
                                           GrownLater{"Menu", true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SmallWindow, CtrlCLeavesWithTheTerminalGivenBack) {
  PtySession session(vornapp_options(false, 20, 60));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains(SMALL_WINDOW_NOTICE); }));
  ASSERT_TRUE(session.send("\x03"));
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code(), 0);
  EXPECT_EQ(terminal_restore_problems(session), "");
  // The notice stays, and the shell goes on below it.
  EXPECT_TRUE(session.screen().contains("Window 60 x 20;"));
  EXPECT_EQ(session.screen().cursor().row, 2);
}

TEST(SmallWindow, ADoorsTerminalOf0x0CountsAs80x25) {
  SessionOptions options = vornapp_options();
  options.size_unset = true;
  PtySession session(options);
  EXPECT_TRUE(session.wait_until([&] { return title_shown(session); }));
  EXPECT_FALSE(session.screen().contains(SMALL_WINDOW_NOTICE));
}

}  // namespace
}  // namespace vornapp::e2e
