#include "app/menu.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/splash.h"
#include "forms/form_fields.h"
#include "forms/sweep_field.h"
#include "screen/pictures/pictures.h"
#include "tests/support/keys.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_text.h"

namespace vornapp::testing {
namespace {

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { run.platform.key_at(0, keys::ENTER); }
  // Keys pressed one after the other once the menu waits.
  void press_in_menu(std::initializer_list<KeyPress> keys) {
    for (const KeyPress& key : keys) run.platform.key_at(MENU_READY + ++pressed_, key);
  }
  // The screen is the menu picture with only `item` highlighted.
  void expect_menu_with(int item) {
    EXPECT_EQ(run.lit_item(), item);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool highlighted = row == 16 + item && column >= 27 && column <= 55;
        const Cell expected = MENU_SCREEN.cell(row, column);
        const Cell shown = highlighted ? Cell{expected.character, HIGHLIGHT_ATTRIBUTE} : expected;
        ASSERT_EQ(run.screen().cell(row, column), shown) << row << "," << column;
      }
    }
  }

  ProgramRun run;
  long pressed_ = 0;
};

TEST_F(MenuTest, ShowsTheMenuWithItemOneLitAfterTheCreditSweep) {
  EXPECT_FALSE(run.run());
  EXPECT_EQ(run.platform.steps(), MENU_READY);
  expect_menu_with(1);
}

TEST_F(MenuTest, UpAndDownMoveTheHighlightAndStopAtTheEnds) {
  press_in_menu(
      {keys::UP, keys::DOWN, keys::DOWN, keys::DOWN, keys::DOWN, keys::DOWN, keys::DOWN, keys::UP});
  EXPECT_FALSE(run.run());
  expect_menu_with(4);
}

TEST_F(MenuTest, KeysThatAreNotTheMenusArrowsAreDropped) {
  run.platform.key_at(DURING_CREDIT_SWEEP, keys::DOWN);  // not trapped yet
  press_in_menu({keys::SHIFT_UP, keys::CTRL_DOWN, keys::ALT_UP, keys::KEYPAD_DOWN, keys::KEYPAD_2,
                 keys::F1, keys::F12, keys::ESCAPE});
  run.platform.type_at(MENU_READY + 100, "2 x");
  EXPECT_FALSE(run.run());
  expect_menu_with(1);
}

TEST_F(MenuTest, RepeatsArrivingWhileAMoveIsDrawnCountOnce) {
  press_in_menu({keys::DOWN});
  bool repeated = false;
  run.platform.on_poll = [&] {
    // Inside move_down: the picture is up again, the new highlight not yet printed.
    if (!repeated && run.platform.steps() > MENU_READY && run.lit_item() == 0) {
      repeated = true;
      for (int repeat = 0; repeat < 3; ++repeat) run.platform.press(keys::DOWN);
    }
  };
  EXPECT_FALSE(run.run());
  EXPECT_TRUE(repeated);
  expect_menu_with(3);
}

// Arrows that arrive together act one after another in the order pressed, each after the
// key loop has armed the traps again (not merged into the held traps' one press each).
TEST_F(MenuTest, FourArrowsArrivingTogetherActInTheOrderPressed) {
  for (const KeyPress& key : {keys::DOWN, keys::UP, keys::DOWN, keys::UP}) {
    run.platform.key_at(MENU_READY + 1, key);
  }
  EXPECT_FALSE(run.run());
  expect_menu_with(1);
}

TEST_F(MenuTest, DownAtAStepBoundaryInsideMoveUpWorksOnTheOldSelection) {
  press_in_menu({keys::DOWN, keys::DOWN, keys::UP});
  bool interrupted = false;
  run.platform.on_poll = [&] {
    if (run.platform.steps() > MENU_READY + 2 && !interrupted && run.lit_item() == 0) {
      interrupted = true;  // move_up has shown the picture; selection is still 3
      run.platform.press(keys::DOWN);
    }
  };
  EXPECT_FALSE(run.run());
  EXPECT_TRUE(interrupted);
  expect_menu_with(4);
}

TEST_F(MenuTest, EnterTypedAheadStartsItemOneAtTheFirstPass) {
  for (const long enter_at : {long{0}, DURING_CREDIT_SWEEP}) {  // during the splash, the sweep
    ProgramRun typed_ahead;
    typed_ahead.platform.key_at(0, keys::ENTER);
    typed_ahead.platform.key_at(enter_at, keys::ENTER);
    EXPECT_FALSE(typed_ahead.run());  // the courier form waits for its first answer
    EXPECT_EQ(typed_ahead.screen().cell(1, 31), COURIER_SCREEN.cell(1, 31));
    EXPECT_EQ(typed_ahead.platform.steps(), MENU_READY + sweep_steps(COURIER_FIELDS.front()));
  }
}

TEST_F(MenuTest, TheFileItemsRunTheirCommandsAndComeBackWithItemOneLit) {
  run.platform.variables["COMSPEC"] = "/usr/local/bin/interp";
  press_in_menu({keys::DOWN, keys::DOWN, keys::DOWN, keys::ENTER, keys::DOWN, keys::DOWN,
                 keys::DOWN, keys::DOWN, keys::ENTER, keys::DOWN});
  run.platform.while_program_runs = [&] {
    run.console.screen_memory().fill(Cell{'?', 0x4E});  // whatever the command shows
  };
  EXPECT_FALSE(run.run());
  ASSERT_EQ(run.platform.programs_run.size(), 2u);
  using Arguments = std::vector<std::string>;
  EXPECT_EQ(run.platform.programs_run[0].second, (Arguments{"/C", "Type Vornrule.txt |more"}));
  EXPECT_EQ(run.platform.programs_run[1].second, (Arguments{"/C", "type members.ans |more"}));
  EXPECT_EQ(run.platform.steps(), MENU_READY + 10);  // no second credit sweep
  expect_menu_with(2);
}

TEST_F(MenuTest, AHundredThousandMovesUseNothingThatGrows) {
  constexpr long MOVES = 100'000;
  // Each key is pressed once the move before it shows, so nothing waits in the script. After
  // a warm-up (the first throws set up the unwinder's tables), the deepest and shallowest
  // stack seen at the keyboard, and the heap in use every thousand moves.
  constexpr long WARM_UP = 100;
  long moves = 1;
  run.platform.key_at(MENU_READY + 1, keys::DOWN);  // the first, once the traps are armed
  std::uintptr_t deepest = UINTPTR_MAX, shallowest = 0;
  std::vector<std::size_t> in_use;
  in_use.reserve(MOVES / 1000 + 1);
  run.platform.on_poll = [&] {
    if (run.platform.steps() <= MENU_READY || moves == MOVES) return;
    if (run.lit_item() != (moves % 2 ? 2 : 1)) return;  // the last move is not drawn yet
    if (moves >= WARM_UP) {
      const int marker = 0;
      const auto depth = reinterpret_cast<std::uintptr_t>(&marker);
      deepest = std::min(deepest, depth);
      shallowest = std::max(shallowest, depth);
      if (moves % 1000 == 0) in_use.push_back(mallinfo2().uordblks);
    }
    ++moves;
    run.platform.press(moves % 2 ? keys::DOWN : keys::UP);
  };
  EXPECT_FALSE(run.run());
  EXPECT_EQ(moves, MOVES);
  expect_menu_with(1);
  EXPECT_LT(shallowest - deepest, 4096u) << "the stack does not grow with the moves";
  ASSERT_FALSE(in_use.empty());
  EXPECT_EQ(in_use.back(), in_use.front()) << "nor does the memory in use";
}

// A terminal that delivers a burst of Down/Up pairs all at once when the menu first waits for
// a key (its traps armed), made as it is taken so that the burst itself takes no memory; it
// notes the most heap in use meanwhile.
class ArrowFlood : public VirtualPlatform {
 public:
  explicit ArrowFlood(long pairs) : keys_left_(2 * pairs) {}
  std::optional<InputEvent> next_event(std::optional<Nanoseconds> deadline) override {
    if (!deadline && steps() >= MENU_READY) flooding_ = true;
    if (flooding_ && keys_left_ > 0) {
      const std::size_t in_use = mallinfo2().uordblks;
      if (!in_use_at_start_) in_use_at_start_ = in_use;
      most_in_use_ = std::max(most_in_use_, in_use);
      return keys_left_-- % 2 == 0 ? keys::DOWN : keys::UP;
    }
    return VirtualPlatform::next_event(deadline);
  }
  std::size_t growth() const { return most_in_use_ - in_use_at_start_.value_or(most_in_use_); }

 private:
  long keys_left_;
  bool flooding_ = false;
  std::optional<std::size_t> in_use_at_start_;
  std::size_t most_in_use_ = 0;
};

// Arrows arriving in a flood are taken as they come: the program holds a bounded number of
// them at any time (the rest wait in the terminal), the pairs still act in the order pressed,
// down and back, and a Down after the flood is answered.
TEST(MenuFlood, ArrowPairsInAFloodAreTakenWithBoundedMemory) {
  ArrowFlood platform(10'000);
  Console console{platform};
  platform.key_at(0, keys::ENTER);
  platform.key_at(MENU_READY + 1, keys::DOWN);  // after the flood
  try {
    run_program(console);
  } catch (const ScriptEnded&) {
  }
  for (int item = 1; item <= 5; ++item) {
    const std::uint8_t lit = item == 2 ? 0x1F : MENU_SCREEN.cell(16 + item, 27).attribute;
    EXPECT_EQ(console.screen_memory().cell(16 + item, 27).attribute, lit) << "item " << item;
  }
  // 1024 waiting key events in the deque's blocks take about 10 kB; the 20,000 of the flood
  // would take 150 kB.
  EXPECT_LT(platform.growth(), 32u * 1024u);
}

// A trapped key that reaches the console in the same read as an Enter before it waits until
// the key loop has read the Enter: the lit item starts, not the one below it.
TEST(MenuKeyLoop, EnterThenDownArrivingTogetherStartTheItemThatWasLit) {
  ProgramRun run;
  run.platform.variables["COMSPEC"] = "/bin/interp";
  run.platform.key_at(0, keys::ENTER);
  for (long down = 1; down <= 3; ++down) run.platform.key_at(MENU_READY + down, keys::DOWN);
  // Item 4 is lit; Enter, then Down, reach the console in one read.
  run.platform.key_at(MENU_READY + 10, keys::ENTER);
  run.platform.key_at(MENU_READY + 10, keys::DOWN);
  EXPECT_FALSE(run.run());
  ASSERT_EQ(run.platform.programs_run.size(), 1u);
  EXPECT_EQ(run.platform.programs_run[0].second[1], RULES_COMMAND);
}

}  // namespace
}  // namespace vornapp::testing
