// Edge cases where the console, the menu and the interpreter meet, on the virtual platform.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/menu.h"
#include "app/splash.h"
#include "forms/sweep_field.h"
#include "interpreter/default_interpreter.h"
#include "tests/support/keys.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_text.h"

namespace vornapp::testing {
namespace {

// Enter typed ahead leaves the splash after its first step; the credit sweep then lights 39
// cells. Keys scheduled from here on reach the menu's key loop.
constexpr long MENU_READY = PROMPT_DELAY + 39 * SWEEP_DELAY;

// A trapped key that reaches the console in the same read as an Enter before it waits until
// the key loop has read the Enter: the lit item starts, not the one below it.
TEST(ProgramEdgeCases, EnterThenDownArrivingTogetherStartTheItemThatWasLit) {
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

// "*Break*" after an answer that has just filled column 80 starts on the next row, not over
// the answer's last character.
TEST(ProgramEdgeCases, BreakAfterAnAnswerFillingColumn80StartsOnTheNextRow) {
  VirtualPlatform platform;
  platform.input_redirected = true;  // no "Hit any key"
  Console console{platform};
  console.set_cursor(5, 79);
  platform.type_at(0, "ab");
  platform.key_at(0, keys::CTRL_C);
  std::string slot;
  EXPECT_THROW(console.read_line_into(slot), ProgramEnded);
  EXPECT_EQ(row_text(console.screen_memory(), 5, 79, 80), "ab");
  EXPECT_EQ(row_text(console.screen_memory(), 6, 1, 7), "*Break*");
}

// "Hit any key to return to system" ends on any key: a character that code page 437 lacks
// and Ctrl+Break too.
TEST(ProgramEdgeCases, AnyKeyPressEndsTheWaitAfterTheFatalReport) {
  for (const InputEvent& press : {InputEvent{UnmappableCharacter{}}, InputEvent{CtrlBreak{}}}) {
    VirtualPlatform platform;
    Console console{platform};
    platform.event_at(100'000, press);  // after the pause, so not thrown away
    bool ended = false;
    try {
      console.set_cursor(26, 1);  // Illegal function call
    } catch (const ProgramEnded&) {
      ended = true;
    } catch (const ScriptEnded&) {
      // still waiting for a key
    }
    EXPECT_TRUE(ended) << press.index();
  }
}

// A COMSPEC that is set but empty (which a PC environment cannot hold) counts as unset: the
// menu's file items use the default interpreter.
TEST(ProgramEdgeCases, AnEmptyComspecCountsAsUnset) {
  VirtualPlatform platform;
  Console console{platform};
  platform.variables["COMSPEC"] = "";
  bool default_ran = false;
  console.set_default_interpreter([&](Console&, std::string_view) { default_ran = true; });
  console.run_command(RULES_COMMAND);
  EXPECT_TRUE(default_ran);
  EXPECT_TRUE(platform.programs_run.empty());
}

// The default interpreter starts its output in light grey on black, not in the colour the
// menu's highlight left current (bright white on blue).
TEST(ProgramEdgeCases, TheRulesFileShowsInThePlainConsoleColour) {
  namespace fs = std::filesystem;
  const fs::path directory =
      fs::temp_directory_path() / ("vornapp-edge-cases-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  std::ofstream(directory / "Vornrule.txt", std::ios::binary) << "Rule one\r\nRule two\r\n";
  ProgramRun run;
  run.console.set_default_interpreter(
      [&](Console& on, std::string_view line) { run_default_interpreter(on, line, directory); });
  run.platform.key_at(0, keys::ENTER);
  long at = MENU_READY;
  for (const KeyPress& key : {keys::DOWN, keys::DOWN, keys::DOWN, keys::ENTER}) {
    run.platform.key_at(++at, key);
  }
  EXPECT_FALSE(run.run());  // the pager waits for a key under the last page
  fs::remove_all(directory);
  // The text starts below the lit item, at the console's cursor.
  ASSERT_EQ(row_text(run.screen(), 21, 1, 8), "Rule one");
  EXPECT_EQ(run.screen().cell(21, 1).attribute, 0x07);
  EXPECT_EQ(row_attributes(run.screen(), 22, 1, 8), "0707070707070707");
}

}  // namespace
}  // namespace vornapp::testing
