// The title screen in a real terminal: the picture cell for cell, the sliding prompt, the
// terminal's modes while it runs, and a terminal too small for 80 x 25.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/terminal/renderer.h"
#include "platform/terminal/start_queries.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/temporary_directory.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

constexpr int AUTOWRAP = 7;
constexpr int SYNCHRONIZED_UPDATE = 2026;
// The prompt is printed at columns 1-60, its words one column right of that on the way
// right: they start at column 61 at most.
constexpr int LAST_WORDS_COLUMN = 61;

// Waits for the prompt's words to stand somewhere other than `column`; their new column.
int next_prompt_column(PtySession& session, int column) {
  int seen = 0;
  session.wait_until([&] {
    seen = prompt_words_column(session.screen());
    return seen != 0 && seen != column;
  });
  return seen;
}

// Both ways a terminal may take the keyboard: with the keyboard protocol, and without.
class SplashScreen : public ::testing::TestWithParam<bool> {};

TEST_P(SplashScreen, ShowsThePictureWithThePromptSlidingInRow23) {
  PtySession session(vornapp_options(GetParam()));
  const ScreenMemory picture = screen_of(SPLASH_SCREEN);
  std::string difference;
  ASSERT_TRUE(session.wait_until([&] {
    difference = first_difference(session.screen(), picture, {.skipped_rows = {PROMPT_ROW}});
    return difference.empty() && prompt_words_column(session.screen()) != 0;
  })) << difference;

  const int first = prompt_words_column(session.screen());
  const int second = next_prompt_column(session, first);
  ASSERT_NE(second, 0) << "the prompt stopped at column " << first;
  EXPECT_EQ(prompt_row_problems(session.screen(), SPLASH_SCREEN), "");
  EXPECT_LE(first, LAST_WORDS_COLUMN);
  EXPECT_LE(second, LAST_WORDS_COLUMN);
  EXPECT_EQ(first_difference(session.screen(), picture, {.skipped_rows = {PROMPT_ROW}}), "");

  EXPECT_FALSE(session.screen().cursor().visible);
  EXPECT_EQ(session.sequences().private_mode(AUTOWRAP), false);
  EXPECT_GT(session.sequences().times_set(SYNCHRONIZED_UPDATE), 1);
  EXPECT_EQ(session.sequences().keyboard_protocol_pushes(), GetParam() ? 1 : 0);
  EXPECT_FALSE(session.has_exited());
}

INSTANTIATE_TEST_SUITE_P(KeyboardProtocol, SplashScreen, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Answered" : "Unknown"; });

// The start asks the terminal (keyboard protocol, character set probe, device attributes) in
// one write; then the first frame paints the whole picture over what the probe wrote, byte for
// byte as the renderer paints it in UTF-8, whether the terminal answered (in one cell: UTF-8)
// or answered nothing (TERM and the locale decide, as before the probe).
class FirstFrame : public ::testing::TestWithParam<bool> {};

TEST_P(FirstFrame, FollowsTheStartsQuestionsAndPaintsThePictureWhole) {
  SessionOptions options = vornapp_options();
  options.answers_queries = GetParam();
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  const std::string questions = start_questions({.keyboard_protocol = true, .character_set = true});
  const std::string frame = Renderer().render(screen_of(SPLASH_SCREEN), {PROMPT_ROW, 1, false},
                                              {25, 80}, VIDEO_MODE_COLOUR_80X25);
  const std::size_t asked = session.output().find(questions);
  ASSERT_NE(asked, std::string::npos);
  EXPECT_EQ(session.output().find(frame), asked + questions.size());
  EXPECT_EQ(
      first_difference(session.screen(), screen_of(SPLASH_SCREEN), {.skipped_rows = {PROMPT_ROW}}),
      "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, FirstFrame, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Answering" : "Silent"; });

struct SmallTerminal {
  int rows;
  int columns;
};

class TooSmallTerminal : public ::testing::TestWithParam<SmallTerminal> {};

// The picture is not drawn; the message is printed at the console's cursor, where the
// cleared screen left it, and the prompt slides over the blank screen all the same.
TEST_P(TooSmallTerminal, PrintsUnsupportedVideoModeAndStillSlidesThePrompt) {
  PtySession session(vornapp_options(false, GetParam().rows, GetParam().columns));
  ASSERT_TRUE(start_past_small_window_notice(session));
  ASSERT_TRUE(wait_for_title_prompt(session)) << session.screen().row_text(PROMPT_ROW);
  EXPECT_EQ(session.screen().row_text(1).substr(0, 22), "Unsupported Video Mode");
  EXPECT_NE(next_prompt_column(session, prompt_words_column(session.screen())), 0);
  for (int row = 2; row <= session.screen().rows(); ++row) {
    if (row == PROMPT_ROW) continue;
    EXPECT_EQ(session.screen().row_text(row),
              std::string(static_cast<std::size_t>(GetParam().columns), ' '))
        << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmallTerminal,
                         ::testing::Values(SmallTerminal{25, 70}, SmallTerminal{24, 80}),
                         [](const auto& test) {
                           return std::to_string(test.param.columns) + "x" +
                                  std::to_string(test.param.rows);
                         });

// With standard output redirected, the message goes to the file and not on the screen.
TEST(TooSmallTerminal, WritesTheMessageToRedirectedStandardOutput) {
  const TemporaryDirectory directory;
  const std::string file = (directory.path() / "stdout").string();
  SessionOptions options = vornapp_options(false, 24, 80);
  options.stdout_file = file;
  {
    PtySession session(options);
    ASSERT_TRUE(start_past_small_window_notice(session));
    ASSERT_TRUE(wait_for_title_prompt(session));
    EXPECT_FALSE(session.screen().contains("Unsupported"));
  }
  std::ifstream written(file, std::ios::binary);
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), "Unsupported Video Mode\r\n");
}

}  // namespace
}  // namespace vornapp::e2e
