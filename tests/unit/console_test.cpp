#include "screen/console.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "app/menu.h"
#include "tests/support/keys.h"
#include "tests/support/screen_text.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {
namespace {

// The first wait step after the fatal report's pause: a key that arrives then is not thrown
// away with those typed ahead.
constexpr long AFTER_THE_PAUSE = FATAL_REPORT_PAUSE / WAIT_STEP + 1;

class ConsoleTest : public ::testing::Test {
 protected:
  // Runs `body` until the program ends; true if it ended (rather than running out of script).
  template <typename Body>
  bool ends(Body body) {
    try {
      body();
    } catch (const ProgramEnded&) {
      return true;
    }
    return false;
  }
  std::string row(int number) { return row_text(console.screen_memory(), number); }

  VirtualPlatform platform;
  Console console{platform};
};

TEST_F(ConsoleTest, ColourGivesTheAttributeByte) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  for (const Case& c : {Case{15, 9, 0x1F}, Case{13, 0, 0x0D}, Case{20, 7, 0xF4}, Case{7, 15, 0x77},
                        Case{0, 0, 0x00}}) {
    console.set_colour(c.foreground, c.background);
    EXPECT_EQ(console.attribute(), c.attribute) << c.foreground << " on " << c.background;
  }
  console.set_colour(1, 4);
  console.set_colour(13);  // a missing background is kept
  EXPECT_EQ(console.attribute(), 0x4D);
}

TEST_F(ConsoleTest, ValuesOutOfRangeEndTheRunWithIllegalFunctionCall) {
  platform.type_at(0, "x");                // typed ahead: thrown away
  platform.type_at(AFTER_THE_PAUSE, "y");  // the key for "Hit any key to return to system"
  console.set_cursor(5, 10);
  EXPECT_TRUE(ends([&] { console.set_cursor(26, 1); }));
  EXPECT_EQ(row(6).substr(0, 55), "Illegal function call in module VORNAPP  at address 1F3");
  EXPECT_EQ(row(7).substr(0, 31), std::string(31, ' '));
  EXPECT_EQ(row(8).substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(console.cursor_row(), 9);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST_F(ConsoleTest, FatalReportGoesToRedirectedOutputWithoutWaitingForAKey) {
  platform.output_is_display = false;
  EXPECT_TRUE(ends([&] { console.set_colour(32); }));
  EXPECT_EQ(platform.standard_output,
            "\r\nIllegal function call in module VORNAPP  at address 1F3A:0412\r\n");
}

// Every failure's whole report line, written out: the message, two blanks after the module's
// name, and the address that tells where in the module it arose.
TEST(ConsoleFatalReport, EachFailureWritesItsLineWithItsAddress) {
  const std::map<FatalError, std::string_view> lines = {
      {FatalError::illegal_function_call,
       "\r\nIllegal function call in module VORNAPP  at address 1F3A:0412\r\n"},
      {FatalError::out_of_memory, "\r\nOut of memory in module VORNAPP  at address 1F3A:0207\r\n"},
      {FatalError::bad_file_name, "\r\nBad file name in module VORNAPP  at address 1F3A:0B9C\r\n"},
      {FatalError::path_file_access_error,
       "\r\nPath/File access error in module VORNAPP  at address 1F3A:0BC8\r\n"},
      {FatalError::permission_denied,
       "\r\nPermission denied in module VORNAPP  at address 1F3A:0BC8\r\n"},
      {FatalError::too_many_files,
       "\r\nToo many files in module VORNAPP  at address 1F3A:0BC8\r\n"},
      {FatalError::disk_full, "\r\nDisk full in module VORNAPP  at address 1F3A:0C31\r\n"},
  };
  ASSERT_EQ(lines.size(), FATAL_ERRORS.size()) << "a failure without its line here";
  for (const FatalErrorReport& known : FATAL_ERRORS) {
    VirtualPlatform platform;
    platform.output_is_display = false;
    Console console{platform};
    EXPECT_THROW(console.fatal_error(known.error), ProgramEnded);
    EXPECT_EQ(platform.standard_output, lines.at(known.error)) << known.message;
  }
}

TEST_F(ConsoleTest, FatalReportKeepsTheColoursOnTheScreen) {
  platform.type_at(AFTER_THE_PAUSE, "x");
  console.set_colour(4, 1);
  console.clear_screen();
  console.set_colour(15, 0);
  EXPECT_TRUE(ends([&] { console.fatal_error(FatalError::disk_full); }));
  EXPECT_EQ(row(2).substr(0, 9), "Disk full");
  EXPECT_EQ(console.screen_memory().cell(2, 1).attribute, 0x14);
}

TEST_F(ConsoleTest, PrintEndsTheLineAndScrollsRowsOneTo24) {
  console.set_cursor(25, 1);
  console.print_line("bottom");
  console.set_cursor(1, 1);
  console.print_line("top");
  console.set_cursor(24, 1);
  console.print_line("line 24");
  EXPECT_EQ(row(23).substr(0, 7), "line 24");
  EXPECT_EQ(row(24), std::string(80, ' '));
  EXPECT_EQ(row(25).substr(0, 6), "bottom");
  EXPECT_EQ(row(1).substr(0, 3), "   ");
  EXPECT_EQ(console.cursor_row(), 24);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST_F(ConsoleTest, TextEndingAtColumn80EndsItsLineOnce) {
  console.set_cursor(3, 71);
  console.print_line("0123456789");
  EXPECT_EQ(console.cursor_row(), 4);
  console.set_cursor(3, 75);
  console.print_line("0123456789");
  EXPECT_EQ(row(4).substr(0, 5), "6789 ");
  EXPECT_EQ(console.cursor_row(), 5);
}

TEST_F(ConsoleTest, CharacterZeroReadsAsBlank) {
  console.screen_memory().set_cell(2, 2, Cell{0, 0x1E});
  EXPECT_EQ(console.read_character(2, 2), ' ');
  EXPECT_EQ(console.read_attribute(2, 2), 0x1E);
}

TEST_F(ConsoleTest, KeyReadGivesOrdinaryAndExtendedKeys) {
  platform.type_at(0, "a\r");
  platform.key_at(0, keys::F1);
  platform.key_at(0, keys::DOWN);
  EXPECT_EQ(console.read_key(), "a");
  EXPECT_EQ(console.read_key(), "\r");
  EXPECT_EQ(console.read_key(), std::string("\0\x3B", 2));
  EXPECT_EQ(console.read_key(), std::string("\0\x50", 2));
  EXPECT_EQ(console.read_key(), "");
}

TEST_F(ConsoleTest, LineReadEchoesEditsAndWraps) {
  console.set_colour(5);
  console.set_cursor(10, 78);
  platform.type_at(0, "abcdX");
  platform.key_at(0, keys::BACKSPACE);
  platform.type_at(0, "e");
  platform.key_at(0, keys::LEFT);  // extended keys are not part of a line
  platform.key_at(0, keys::ENTER);
  std::string slot = "old";
  console.read_line_into(slot);
  EXPECT_EQ(slot, "abcde");
  EXPECT_EQ(row(10).substr(77), "abc");
  EXPECT_EQ(row(11).substr(0, 3), "de ");
  EXPECT_EQ(console.screen_memory().cell(11, 1).attribute, 0x05);
  EXPECT_EQ(console.cursor_row(), 12);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST_F(ConsoleTest, EscapeClearsTheLine) {
  console.set_cursor(3, 5);
  platform.type_at(0, "wrong");
  platform.key_at(0, keys::ESCAPE);
  platform.type_at(0, "ok\r");
  std::string slot;
  console.read_line_into(slot);
  EXPECT_EQ(slot, "ok");
  EXPECT_EQ(row(3).substr(4, 6), "ok    ");
}

TEST_F(ConsoleTest, LineReadRefusesThe256thCharacterAndUnmappableOnesWithABeep) {
  platform.type_at(0, std::string(300, 'q'));
  platform.event_at(0, UnmappableCharacter{});
  platform.type_at(0, "\r");
  std::string slot;
  console.set_cursor(1, 1);
  console.read_line_into(slot);
  EXPECT_EQ(slot, std::string(255, 'q'));
  console.present();  // the bell sounds with the next update of the display
  EXPECT_GE(platform.bells, 1);
}

TEST_F(ConsoleTest, CtrlCInALineReadEndsTheRunWithBreak) {
  platform.output_is_display = true;
  platform.input_redirected = true;  // no "Hit any key"
  console.set_cursor(4, 1);
  platform.type_at(0, "ab");
  platform.key_at(0, keys::CTRL_C);
  std::string slot;
  EXPECT_TRUE(ends([&] { console.read_line_into(slot); }));
  EXPECT_EQ(row(4).substr(0, 9), "ab*Break*");
  EXPECT_EQ(slot, "");
}

TEST_F(ConsoleTest, CtrlBreakPressedEarlierEndsTheNextLineRead) {
  platform.input_redirected = true;
  platform.event_at(0, CtrlBreak{});
  console.wait_steps(10);
  std::string slot;
  EXPECT_TRUE(ends([&] { console.read_line_into(slot); }));
}

// Traps: the menu's two user traps and the ones that exist from the start.
class TrapTest : public ConsoleTest {
 protected:
  void SetUp() override {
    console.define_trap_key(15, 0x80, scan::UP);
    console.define_trap_key(18, 0x80, scan::DOWN);
    console.set_trap_handler(15, [this] { ++ups; });
    console.set_trap_handler(18, [this] { ++downs; });
  }
  int ups = 0;
  int downs = 0;
};

TEST_F(TrapTest, BeforeArmingEveryKeyReachesTheKeyRead) {
  platform.key_at(0, keys::UP);
  platform.key_at(0, keys::F1);
  EXPECT_EQ(console.read_key(), std::string("\0\x48", 2));
  EXPECT_EQ(console.read_key(), std::string("\0\x3B", 2));
  EXPECT_EQ(ups, 0);
}

TEST_F(TrapTest, OnlyTheExactFlagByteIsTrapped) {
  console.arm_all_traps();
  struct Case {
    KeyPress key;
    std::uint8_t status;
    bool trapped;
  };
  const Case cases[] = {
      {keys::UP, 0, true},
      {keys::SHIFT_UP, 0, false},
      {keys::ALT_UP, 0, false},
      {keys::CTRL_DOWN, 0, false},
      {keys::UP, NUM_LOCK_ON, false},
      {keys::UP, CAPS_LOCK_ON, false},
      {keys::UP, SCROLL_LOCK_ON | INSERT_ON, true},
  };
  for (const Case& c : cases) {
    ups = 0;
    downs = 0;
    console.set_keyboard_status(c.status);
    platform.key_at(platform.steps() + 1, c.key);
    console.wait_steps(2);  // the key arrives while the program waits
    const std::string read = console.read_key();
    EXPECT_EQ(ups + downs == 1, c.trapped) << int(c.key.modifiers) << " " << int(c.status);
    EXPECT_EQ(read.empty(), c.trapped);
    console.arm_all_traps();
  }
}

TEST_F(TrapTest, ArmedTrapsSwallowKeypadArrowsAndFunctionKeys) {
  console.arm_all_traps();
  for (const KeyPress& key : {keys::KEYPAD_UP, keys::KEYPAD_8, keys::KEYPAD_2, keys::KEYPAD_4,
                              keys::KEYPAD_6, keys::F1, keys::F12}) {
    platform.press(key);
  }
  platform.type_at(platform.steps(), "8");  // the top row's 8 is an ordinary key
  EXPECT_EQ(console.read_key(), "8");
  EXPECT_EQ(console.read_key(), "");
  EXPECT_EQ(ups + downs, 0);
}

TEST_F(TrapTest, AHeldTrapKeepsOnePressUntilArmedAgain) {
  console.arm_all_traps();
  platform.press(keys::UP);
  console.step_boundary();
  EXPECT_EQ(ups, 1);
  for (int press = 0; press < 5; ++press) platform.press(keys::UP);
  console.step_boundary();
  EXPECT_EQ(ups, 1);  // held: the further presses wait as one
  console.arm_all_traps();
  console.step_boundary();
  EXPECT_EQ(ups, 2);
  console.arm_all_traps();
  console.step_boundary();
  EXPECT_EQ(ups, 2);
}

TEST_F(TrapTest, KeysArrivingTogetherMeetTheTrapsInTheOrderPressed) {
  console.arm_all_traps();
  std::string order;
  console.set_trap_handler(15, [&] {
    order += 'U';
    console.arm_all_traps();
  });
  console.set_trap_handler(18, [&] {
    order += 'D';
    console.arm_all_traps();
  });
  for (const KeyPress& key : {keys::DOWN, keys::UP, keys::DOWN}) platform.press(key);
  console.step_boundary();
  EXPECT_EQ(order, "DUD");
}

TEST_F(TrapTest, ATrappedKeyBehindAnOrdinaryOneWaitsUntilTheProgramHasWaited) {
  console.arm_all_traps();
  platform.type_at(0, "\r");
  platform.press(keys::DOWN);
  EXPECT_EQ(console.read_key(), "\r");
  console.step_boundary();  // the program acts on the Enter: the Down still waits
  EXPECT_EQ(downs, 0);
  console.wait_steps(1);
  EXPECT_EQ(downs, 1);
}

TEST_F(TrapTest, AWaitStepRunsATrapAsSoonAsItsKeyArrives) {
  console.arm_all_traps();
  platform.key_at(40, keys::DOWN);
  long ran_at = -1;
  console.set_trap_handler(18, [&] { ran_at = platform.steps(); });
  console.wait_steps(300);
  EXPECT_EQ(ran_at, 40);
  EXPECT_EQ(platform.steps(), 300);
}

TEST_F(TrapTest, ATrappedKeyDuringALineReadWaitsUntilTheAnswerIsStored) {
  console.arm_all_traps();
  platform.type_at(1, "ab");
  platform.key_at(1, keys::UP);
  platform.type_at(1, "c\r");
  std::string slot;
  std::string seen_by_handler = "not run";
  console.set_trap_handler(15, [&] { seen_by_handler = slot; });
  console.read_line_into(slot);
  EXPECT_EQ(seen_by_handler, "abc");
}

TEST_F(TrapTest, LockChangesReportedByTheTerminalToggleTheLockBits) {
  console.arm_all_traps();
  platform.event_at(0, LockReport{false, true});  // the first report counts as "off"
  platform.key_at(0, keys::UP);
  console.step_boundary();
  EXPECT_EQ(ups, 1);
  platform.event_at(0, LockReport{false, false});  // Num Lock pressed: now "on"
  console.step_boundary();
  EXPECT_EQ(console.keyboard_status() & NUM_LOCK_ON, NUM_LOCK_ON);
  console.arm_all_traps();
  platform.key_at(0, keys::UP);
  EXPECT_EQ(console.read_key(), std::string("\0\x48", 2));
  EXPECT_EQ(ups, 1);
}

TEST_F(TrapTest, CommandsRunThroughComspecWithTrapsSuspended) {
  console.arm_all_traps();
  platform.variables["COMSPEC"] = "/bin/interp";
  platform.while_program_runs = [&] { platform.press(keys::UP); };
  console.run_command("Type Vornrule.txt |more");
  ASSERT_EQ(platform.programs_run.size(), 1u);
  EXPECT_EQ(platform.programs_run[0].first, "/bin/interp");
  EXPECT_EQ(platform.programs_run[0].second,
            (std::vector<std::string>{"/C", "Type Vornrule.txt |more"}));
  EXPECT_EQ(ups, 0);
}

// What a command leaves unread lay in the PC's keyboard buffer as ordinary keys once the traps
// were back: an arrow among it reaches a key read and fires no trap; an arrow pressed after
// the command does (once the program waits, as behind any ordinary key).
TEST_F(TrapTest, KeysACommandLeftUnreadReachAKeyReadAndNoTrap) {
  console.arm_all_traps();
  platform.variables["COMSPEC"] = "/bin/interp";
  platform.while_program_runs = [&] {
    platform.press(keys::DOWN);
    platform.press(keys::DOWN);
  };
  console.run_command("type members.ans |more");
  console.arm_all_traps();
  EXPECT_EQ(console.read_key(), std::string("\0\x50", 2));
  EXPECT_EQ(console.read_key(), std::string("\0\x50", 2));
  EXPECT_EQ(downs, 0);
  platform.press(keys::DOWN);
  console.wait_steps(1);
  EXPECT_EQ(downs, 1);
}

TEST_F(TrapTest, TheDefaultInterpreterRunsWhenComspecIsUnset) {
  console.arm_all_traps();
  std::string given;
  console.set_default_interpreter([&](Console& running, std::string_view line) {
    given = line;
    platform.press(keys::UP);
    EXPECT_EQ(running.read_key(), std::string("\0\x48", 2));  // keys go to the command
  });
  console.run_command("type members.ans |more");
  EXPECT_EQ(given, "type members.ans |more");
  EXPECT_EQ(ups, 0);
}

TEST_F(TrapTest, CommandsThatCannotRunAreIllegalFunctionCalls) {
  platform.output_is_display = false;
  EXPECT_TRUE(ends([&] { console.run_command("type x"); }));  // no interpreter at all
  platform.variables["COMSPEC"] = "/missing";
  platform.programs_start = false;
  EXPECT_TRUE(ends([&] { console.run_command("type x"); }));
  platform.programs_start = true;
  EXPECT_TRUE(ends([&] { console.run_command(std::string(125, 'x')); }));
  EXPECT_EQ(platform.programs_run.size(), 1u);
}

// --- Where the console meets the program ---

// "*Break*" after an answer that has just filled column 80 starts on the next row, not over
// the answer's last character.
TEST(ConsoleLineRead, BreakAfterAnAnswerFillingColumn80StartsOnTheNextRow) {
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
TEST(ConsoleFatalReport, AnyKeyPressEndsTheWaitAfterTheFatalReport) {
  for (const InputEvent& press : {InputEvent{UnmappableCharacter{}}, InputEvent{CtrlBreak{}}}) {
    VirtualPlatform platform;
    Console console{platform};
    platform.event_at(AFTER_THE_PAUSE, press);  // after the pause, so not thrown away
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
TEST(ConsoleCommands, AnEmptyComspecCountsAsUnset) {
  VirtualPlatform platform;
  Console console{platform};
  platform.variables["COMSPEC"] = "";
  bool default_ran = false;
  console.set_default_interpreter([&](Console&, std::string_view) { default_ran = true; });
  console.run_command(RULES_COMMAND);
  EXPECT_TRUE(default_ran);
  EXPECT_TRUE(platform.programs_run.empty());
}

}  // namespace
}  // namespace vornapp::testing
