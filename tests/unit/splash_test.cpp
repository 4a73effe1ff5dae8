#include "app/splash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "screen/pictures/pictures.h"
#include "screen/show_screen.h"
#include "tests/support/keys.h"
#include "tests/support/screen_text.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {
namespace {

// Row 23 at every update of the display: one at the start of each wait, so each shows the
// print before that wait.
class PromptRecorder : public VirtualPlatform {
 public:
  void present(const ScreenMemory& screen, CursorState cursor) override {
    VirtualPlatform::present(screen, cursor);
    // Stores a copy of the whole screen, so later prints do not alter what was recorded.
    rows.push_back(screen);
  }
  std::vector<ScreenMemory> rows;
};

class SplashTest : public ::testing::Test {
 protected:
  // Without a scripted Enter the prompt never returns; ScriptEnded is what gets a test out of it,
  // and the screens recorded so far remain usable.
  void run() {
    try {
      run_splash(console);
    } catch (const ScriptEnded&) {
    }
  }
  std::string prompt_row() { return row_text(console.screen_memory(), PROMPT_ROW); }

  PromptRecorder platform;
  Console console{platform};
};

TEST_F(SplashTest, EnterBeforeOrDuringAWaitIsReadAfterThatStepsPrint) {
  struct Case {
    long enter_at;
    int prints;
  };
  // A key is read when the wait ends, so Enter at exactly PROMPT_DELAY still belongs to the first
  // print, while one step later it has to wait for the second.
  for (const Case& c : {Case{0, 1}, Case{PROMPT_DELAY - 1, 1}, Case{PROMPT_DELAY, 1},
                        Case{PROMPT_DELAY + 1, 2}, Case{2 * PROMPT_DELAY + PROMPT_DELAY / 2, 3}}) {
    PromptRecorder display;
    Console on_display(display);
    display.key_at(c.enter_at, keys::ENTER);
    run_splash(on_display);
    EXPECT_EQ(display.steps(), c.prints * PROMPT_DELAY) << "Enter at " << c.enter_at;
    // Print n of the rightward pass starts at column n and is 14 characters wide: the twelve of
    // the words with a blank on either side, which wipes the previous print's first letter.
    EXPECT_EQ(row_text(on_display.screen_memory(), PROMPT_ROW, c.prints, c.prints + 13),
              PROMPT_RIGHT);
    EXPECT_EQ(row_attributes(on_display.screen_memory(), PROMPT_ROW, c.prints, c.prints), "0D");
  }
}

TEST_F(SplashTest, KeysTypedAheadAreTakenOnePerStepAndThoseAfterEnterStay) {
  platform.type_at(0, "a ");
  platform.key_at(0, keys::ESCAPE);
  platform.key_at(0, keys::UP);
  platform.key_at(0, keys::F1);
  platform.type_at(0, "\rxy");
  run_splash(console);
  // Six keys are taken, Enter being the sixth: a, space, Esc, Up, F1, Enter. An extended key costs
  // one step like any other.
  EXPECT_EQ(platform.steps(), 6 * PROMPT_DELAY);
  EXPECT_EQ(console.read_key(), "x");
  EXPECT_EQ(console.attribute(), 0x0D);
}

// The keyboard buffer holds what the PC's held, KEYBOARD_BUFFER_LIMIT keys: a paste at the
// title costs at most that many prompt steps, each reading one key, and the keys past it are
// refused with a beep. An Enter among them is refused too; one typed once a key has been
// read ends the title after the keys held before it.
TEST_F(SplashTest, APasteAtTheTitleCostsAtMostTheKeysThePcBufferHeld) {
  constexpr long HELD = static_cast<long>(KEYBOARD_BUFFER_LIMIT);
  constexpr long NEVER = 0;
  struct Case {
    const char* what;
    long paste_at;
    std::size_t keys;
    long enter_at;
    long prints;   // NEVER: the Enter is refused, and the prompt slides on
    bool refused;  // keys were refused, with a beep
  };
  constexpr Case CASES[] = {
      {"a key less than the buffer holds, and Enter, typed before the start", 0, HELD - 1, 0, HELD,
       false},
      {"as many keys as the buffer holds, and Enter, typed before the start", 0, HELD, 0, NEVER,
       true},
      {"4,095 keys typed before the start, Enter at the second step", 0, 4095,
       PROMPT_DELAY + PROMPT_DELAY / 2, HELD + 1, true},
      {"4,095 keys pasted at the third step, Enter at the fourth", 2 * PROMPT_DELAY + 10, 4095,
       3 * PROMPT_DELAY + 10, 2 + HELD + 1, true},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    PromptRecorder display;
    display.step_limit = (HELD + 10) * PROMPT_DELAY;
    Console on_display(display);
    display.type_at(c.paste_at, std::string(c.keys, 'v'));
    display.key_at(c.enter_at, keys::ENTER);
    bool ended = true;
    try {
      run_splash(on_display);
    } catch (const ScriptEnded&) {
      ended = false;
    }
    EXPECT_EQ(ended, c.prints != NEVER);
    if (ended) {
      EXPECT_EQ(display.steps(), c.prints * PROMPT_DELAY);
    }
    on_display.present();  // the bell sounds with the next update of the display
    EXPECT_EQ(display.bells > 0, c.refused);
  }
}

TEST_F(SplashTest, ThePromptSlidesSixtyRightAndFiftyNineLeftForEver) {
  platform.step_limit = PROMPT_DELAY * 125;
  run();
  // Where "Press Enter!" stands after each print: one column after the rightward pass's
  // column, at the leftward pass's column.
  std::vector<int> expected;
  // The words reach column 61, then jump to 59 as the leftward pass begins, and go from 1 to 2
  // when the cycle restarts. That makes 60 + 59 prints, and four more show the restart.
  for (int column = 1; column <= 60; ++column) expected.push_back(column + 1);
  for (int column = 59; column >= 1; --column) expected.push_back(column);
  for (int column = 1; column <= 4; ++column) expected.push_back(column + 1);
  ASSERT_GE(platform.rows.size(), expected.size() + 1);
  for (std::size_t print = 0; print < expected.size(); ++print) {
    // The first recorded screen is from before the first print, hence the offset of one.
    const ScreenMemory& shown = platform.rows[print + 1];
    const std::string row = row_text(shown, PROMPT_ROW);
    const std::size_t words = row.find("Press Enter!");
    ASSERT_NE(words, std::string::npos) << "print " << print;
    EXPECT_EQ(static_cast<int>(words) + 1, expected[print]) << "print " << print;
    // Nothing but the words is left on the row, and nothing past column 73 is written.
    EXPECT_EQ(row.substr(0, words) + row.substr(words + 12), std::string(68, ' '));
    for (int column = 74; column <= 80; ++column) {
      EXPECT_EQ(shown.cell(PROMPT_ROW, column), SPLASH_SCREEN.cell(PROMPT_ROW, column));
    }
    // No other row is touched.
    for (int other = 1; other <= 25; ++other) {
      if (other == PROMPT_ROW) continue;
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(shown.cell(other, column), SPLASH_SCREEN.cell(other, column));
      }
    }
  }
}

TEST(ResetLockKeys, ClearsOnlyCapsLockAndNumLock) {
  struct Case {
    std::uint8_t before, after;
  };
  for (const Case& c :
       {Case{0xFF, 0x9F}, Case{0x60, 0x00}, Case{0x00, 0x00},
        Case{CTRL_HELD | LEFT_SHIFT_HELD | CAPS_LOCK_ON, CTRL_HELD | LEFT_SHIFT_HELD}}) {
    VirtualPlatform platform;
    Console console(platform);
    console.set_keyboard_status(c.before);
    reset_lock_keys(console);
    EXPECT_EQ(console.keyboard_status(), c.after);
  }
}

}  // namespace
}  // namespace vornapp::testing
