#include "interpreter/default_interpreter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/menu.h"
#include "tests/support/keys.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_text.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(VORNAPP_FIXTURE_DIR) / "ansi";

// A directory of its own for each test, with the files that the command lines type.
class DefaultInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At every wait for a key: the screen is kept and the next key pressed. With no key
    // left the script ends.
    platform.on_wait = [this] {
      waits.push_back(console.screen_memory());
      if (!keys_to_press.empty()) {
        platform.event_at(platform.steps(), keys_to_press.front());
        keys_to_press.pop_front();
      }
    };
  }

  void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream(directory / name, std::ios::binary) << bytes;
  }
  void copy_fixture(const std::string& name) { fs::copy_file(FIXTURES / name, directory / name); }
  // Runs the command line, pressing Enter at each of `keys` waits.
  void run(std::string_view command_line, int keys = 0) {
    keys_to_press.assign(static_cast<std::size_t>(keys), testing::keys::ENTER);
    run_default_interpreter(console, command_line, directory);
  }
  std::string row(int number) { return row_text(console.screen_memory(), number); }
  Cell cell(int row_number, int column) const {
    return console.screen_memory().cell(row_number, column);
  }
  bool screen_shows(const ScreenMemory& screen, std::string_view text) {
    for (int r = 1; r <= SCREEN_ROWS; ++r) {
      if (row_text(screen, r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  TemporaryDirectory scratch;
  const fs::path directory = scratch.path();
  VirtualPlatform platform;
  Console console{platform};
  std::deque<InputEvent> keys_to_press;
  std::vector<ScreenMemory> waits;
};

std::string numbered_lines(int count, int width = 0) {
  std::string text;
  for (int line = 1; line <= count; ++line) {
    std::string number = "line " + std::to_string(line);
    if (static_cast<int>(number.size()) < width)
      number.resize(static_cast<std::size_t>(width), '.');
    text += number + "\r\n";
  }
  return text;
}

TEST_F(DefaultInterpreterTest, CommandLines) {
  struct Case {
    const char* line;
    const char* first_row;
    int waits;
  };
  const Case cases[] = {
      {"type a.txt", "hello", 0},
      {"TYPE A.TXT", "hello", 0},
      {"  tYpE   a.txt  |  MoRe  ", "hello", 1},
      {"type a.txt|more", "hello", 1},
      {"type a.txt |more |more", "hello", 1},  // a pager inside a pipe passes its input on
      {"type a.txt | sort", "Bad command or file name", 0},
      {"dir", "Bad command or file name", 0},
      {"type missing.txt", "File not found - missing.txt", 0},
      {"type missing.txt |more", "File not found - missing.txt", 1},
      {"type ./a.txt", "File not found - ./a.txt", 0},
      {"type sub\\a.txt", "File not found - sub\\a.txt", 0},
      {"type a.*", "File not found - a.*", 0},
      {"type a.tx?", "File not found - a.tx?", 0},
      {"type sub", "File not found - sub", 0},  // a directory
      {"type", "Required parameter missing", 0},
      {"more", "", 1},
      {"", "", 0},
  };
  write_file("a.txt", "hello\r\n");
  fs::create_directory(directory / "sub");
  for (const Case& c : cases) {
    console.clear_screen();
    waits.clear();
    run(c.line, c.waits);
    EXPECT_EQ(row(1), std::string(c.first_row) + std::string(80 - strlen(c.first_row), ' '))
        << c.line;
    EXPECT_EQ(waits.size(), static_cast<std::size_t>(c.waits)) << c.line;
    const bool printed = *c.first_row != 0;
    EXPECT_EQ(console.cursor_row(), printed ? 2 : 1) << c.line;
    EXPECT_EQ(console.cursor_column(), 1) << c.line;
  }
}

TEST_F(DefaultInterpreterTest, FindsTheFileInAnyLetterCase) {
  write_file("VORNRULE.TXT", "Rule one");
  run("Type Vornrule.txt |more", 1);
  EXPECT_EQ(row(1).substr(0, 8), "Rule one");

  write_file("Members.ANS", "upper");
  write_file("members.ans", "exact");
  console.clear_screen();
  run("type members.ans", 0);
  EXPECT_EQ(row(1).substr(0, 5), "exact");
}

TEST_F(DefaultInterpreterTest, OutputStartsAtTheConsolesCursorInPlainColoursAndLeavesItsCursor) {
  write_file("two.txt", "ab\r\ncd\x1b[1;33mef");
  console.set_cursor(10, 5);
  console.set_colour(14, 1);
  const std::uint8_t attribute = console.attribute();
  run("type two.txt");
  // The driver's own colour, light grey on black, not the console's.
  EXPECT_EQ(cell(10, 5), (Cell{'a', 0x07}));
  EXPECT_EQ(cell(11, 1), (Cell{'c', 0x07}));
  EXPECT_EQ(cell(11, 3), (Cell{'e', 0x0E}));  // yellow is 6, bold adds 8
  EXPECT_EQ(console.cursor_row(), 11);
  EXPECT_EQ(console.cursor_column(), 5);
  EXPECT_EQ(console.attribute(), attribute);  // the console's own colour is not changed
}

TEST_F(DefaultInterpreterTest, AnEmptyFileShowsNothingAndWaitsOnce) {
  write_file("empty.ans", "");
  console.set_cursor(7, 3);
  const ScreenMemory before = console.screen_memory();
  run("type empty.ans |more", 1);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(row_text(waits[0], 25, 1, 10), "-- More --");
  EXPECT_EQ(console.screen_memory(), before);
  EXPECT_EQ(console.cursor_row(), 7);
  EXPECT_EQ(console.cursor_column(), 3);
}

TEST_F(DefaultInterpreterTest, PagesEvery24RowsAndWaitsOnceMoreAtTheEnd) {
  write_file("long.txt", numbered_lines(60));
  console.set_colour(2, 0);
  console.clear_screen();
  run("type long.txt |more", 3);
  ASSERT_EQ(waits.size(), 3u);
  for (std::size_t page = 0; page < 2; ++page) {
    const int first = static_cast<int>(page) * 24 + 1;
    EXPECT_EQ(row_text(waits[page], 1, 1, 8),
              ("line " + std::to_string(first) + "   ").substr(0, 8));
    EXPECT_EQ(row_text(waits[page], 24, 1, 7), "line " + std::to_string(first + 23));
    EXPECT_EQ(row_text(waits[page], 25, 1, 12), "-- More --  ");
    EXPECT_EQ(row_attributes(waits[page], 25, 1, 1), "07");
  }
  EXPECT_EQ(row_text(waits[2], 1, 1, 7), "line 37");
  EXPECT_EQ(row_text(waits[2], 24, 1, 7), "line 60");
  EXPECT_EQ(row_text(waits[2], 25, 1, 10), "-- More --");
  // After each key the prompt's cells are put back: nothing of it stays.
  EXPECT_FALSE(screen_shows(console.screen_memory(), "More"));
  EXPECT_EQ(cell(25, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(console.cursor_row(), 25);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST_F(DefaultInterpreterTest, RowsAreCountedAsTheScreenShowsThem) {
  // 100 columns a line: two rows each, so a page holds 12 lines. The colour sequences make
  // each line's bytes longer but take no row.
  std::string text;
  for (int line = 1; line <= 13; ++line) {
    text += "\x1b[1;3" + std::to_string(line % 8) + "m" + std::to_string(line) +
            std::string(99 - std::to_string(line).size(), '-') + "\r\n";
  }
  write_file("wide.txt", text);
  console.clear_screen();
  run("type wide.txt |more", 2);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(row_text(waits[0], 23, 1, 2), "12");
  EXPECT_EQ(row_text(waits[0], 25, 1, 10), "-- More --");
  EXPECT_EQ(row_text(waits[1], 23, 1, 2), "13");  // the first two rows scrolled away
}

TEST_F(DefaultInterpreterTest, AnyKeyPagesOnAndCtrlCEndsThePaging) {
  write_file("long.txt", numbered_lines(60));
  console.clear_screen();
  keys_to_press = {testing::keys::UP, testing::keys::CTRL_C};
  run_default_interpreter(console, "type long.txt |more", directory);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(row(24).substr(0, 7), "line 48");
  EXPECT_FALSE(screen_shows(console.screen_memory(), "line 49"));
  EXPECT_FALSE(screen_shows(console.screen_memory(), "More"));
  EXPECT_EQ(console.cursor_row(), 25);
}

TEST_F(DefaultInterpreterTest, CtrlCOrCtrlBreakEndsTheCommandLineAtThePromptOrDuringOutput) {
  struct Case {
    const char* name;
    InputEvent press;
    bool during_output;  // pressed once the next page has begun, not at the prompt
  };
  const Case cases[] = {
      {"Ctrl+C at the prompt", testing::keys::CTRL_C, false},
      {"Ctrl+Break at the prompt", CtrlBreak{}, false},
      {"Ctrl+C during output", testing::keys::CTRL_C, true},
      {"Ctrl+Break during output", CtrlBreak{}, true},
  };
  write_file("long.txt", numbered_lines(60));
  console.set_default_interpreter([this](Console& running, std::string_view line) {
    run_default_interpreter(running, line, directory);
  });
  for (const Case& c : cases) {
    console.clear_screen();
    waits.clear();
    bool pressed = false;
    const auto press = [&] {
      platform.event_at(platform.steps(), c.press);
      pressed = true;
    };
    // At the first prompt: the break, or a key that pages on. During output: the break as
    // soon as the next page's first row is on the screen.
    platform.on_wait = [&] {
      waits.push_back(console.screen_memory());
      if (waits.size() > 1) return;
      c.during_output ? platform.press(testing::keys::ENTER) : press();
    };
    platform.on_poll = [&] {
      if (c.during_output && !pressed && row(24).substr(0, 7) == "line 25") press();
    };
    console.run_command("type long.txt |more");
    platform.on_poll = nullptr;
    EXPECT_EQ(waits.size(), 1u) << c.name;
    // The page that was shown, and of the next one only its first row.
    EXPECT_EQ(row(24).substr(0, 7), c.during_output ? "line 25" : "line 24") << c.name;
    EXPECT_FALSE(screen_shows(console.screen_memory(), "line 26")) << c.name;
    EXPECT_FALSE(screen_shows(console.screen_memory(), "More")) << c.name;
    // "^C" on a new line; the cursor stays after it.
    EXPECT_EQ(row(25), "^C" + std::string(78, ' ')) << c.name;
    EXPECT_EQ(console.cursor_row(), 25) << c.name;
    EXPECT_EQ(console.cursor_column(), 3) << c.name;
    // The break was the command's: the next line read is not broken by it.
    platform.on_wait = [this] { platform.press(testing::keys::ENTER); };
    std::string answer = "x";
    EXPECT_NO_THROW(console.read_line_into(answer)) << c.name;
    EXPECT_EQ(answer, "") << c.name;
  }
}

TEST_F(DefaultInterpreterTest, ShowsTheArtWithTheSauceRecordLeftOut) {
  copy_fixture("g1-iniq.ans");
  console.clear_screen();
  run("type g1-iniq.ans |more", 1);
  // 24 rows in all, wraps included: one page, so the only wait is the final one (a pager
  // that counted the escape sequences as columns would have stopped twice).
  ASSERT_EQ(waits.size(), 1u);
  const ScreenMemory& shown = waits[0];
  EXPECT_EQ(shown.cell(2, 12), (Cell{0xDC, 0x07}));
  EXPECT_EQ(shown.cell(2, 13), (Cell{0xDF, 0x0F}));
  EXPECT_EQ(shown.cell(2, 16), (Cell{0xDC, 0x07}));
  EXPECT_EQ(shown.cell(4, 8), (Cell{0xDB, 0x0F}));
  EXPECT_EQ(shown.cell(4, 10), (Cell{0xDC, 0x01}));  // blue
  EXPECT_EQ(shown.cell(4, 12), (Cell{0xDC, 0x19}));  // bright blue on blue
  EXPECT_EQ(shown.cell(4, 13), (Cell{0xB2, 0x79}));  // bright blue on light grey
  // Row 16 runs past column 80: its 80th cell ends the row and the rest, after a move of
  // 56 columns, lands on row 17.
  EXPECT_EQ(shown.cell(16, 80), (Cell{0xC4, 0x08}));
  EXPECT_EQ(shown.cell(17, 56), (Cell{' ', 0x07}));
  EXPECT_EQ(shown.cell(17, 57), (Cell{0xDC, 0x01}));
  for (const char* sauce : {"SAUCE", "gloss", "w0E!", "19980222"}) {
    EXPECT_FALSE(screen_shows(shown, sauce)) << sauce;
    EXPECT_FALSE(screen_shows(console.screen_memory(), sauce)) << sauce;
  }
  EXPECT_EQ(row_text(shown, 25, 1, 10), "-- More --");
  EXPECT_EQ(console.cursor_row(), 25);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST_F(DefaultInterpreterTest, ShowsTheLongerArtOverTwoPages) {
  copy_fixture("pm-iniq.ans");
  console.clear_screen();
  run("type pm-iniq.ans |more", 2);
  ASSERT_EQ(waits.size(), 2u);
  const ScreenMemory& first = waits[0];
  EXPECT_EQ(first.cell(2, 7), (Cell{0xDD, 0x01}));
  EXPECT_EQ(first.cell(2, 11), (Cell{0xDC, 0x09}));
  EXPECT_EQ(first.cell(2, 13), (Cell{' ', 0x07}));
  EXPECT_EQ(first.cell(3, 5), (Cell{0xB2, 0x19}));
  EXPECT_EQ(first.cell(3, 8), (Cell{0xDC, 0x0C}));  // bright red
  EXPECT_EQ(first.cell(3, 9), (Cell{0xB1, 0x1C}));  // bright red on blue
  EXPECT_EQ(row_text(first, 23, 5, 36), "Fer the new version of Iniquity.");
  EXPECT_EQ(first.cell(23, 5).attribute, 0x0F);
  EXPECT_EQ(row_text(first, 25, 1, 10), "-- More --");

  // The last line comes after the key; then one row scrolls and the pager waits again.
  const ScreenMemory& last = waits[1];
  EXPECT_EQ(last.cell(1, 7), (Cell{0xDD, 0x01}));
  EXPECT_EQ(row_text(last, 24, 24, 43), "Iniquity is THE BEST");
  EXPECT_EQ(last.cell(24, 24).attribute, 0x0F);
  EXPECT_EQ(last.cell(24, 32).attribute, 0x07);
  EXPECT_EQ(console.screen_memory().cell(25, 1), (Cell{' ', 0x07}));
}

TEST_F(DefaultInterpreterTest, TheConsoleRunsItInTheCurrentDirectoryWithoutComspec) {
  copy_fixture("pm-iniq.ans");
  fs::rename(directory / "pm-iniq.ans", directory / "MEMBERS.ANS");
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  console.set_default_interpreter(
      [](Console& running, std::string_view line) { run_default_interpreter(running, line); });
  console.set_cursor(22, 1);
  keys_to_press = {testing::keys::DOWN, testing::keys::ENTER};
  console.run_command("type members.ans |more");
  fs::current_path(previous);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(row_text(waits[0], 25, 1, 10), "-- More --");
  EXPECT_EQ(row_text(waits[1], 24, 24, 43), "Iniquity is THE BEST");
  EXPECT_TRUE(platform.programs_run.empty());
}

// The default interpreter starts its output in light grey on black, not in the colour the
// menu's highlight left current (bright white on blue).
TEST(DefaultInterpreterFromTheMenu, TheRulesFileShowsInThePlainConsoleColour) {
  const TemporaryDirectory scratch;
  const fs::path& directory = scratch.path();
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
  // The text starts below the lit item, at the console's cursor.
  ASSERT_EQ(row_text(run.screen(), 21, 1, 8), "Rule one");
  EXPECT_EQ(run.screen().cell(21, 1).attribute, 0x07);
  EXPECT_EQ(row_attributes(run.screen(), 22, 1, 8), "0707070707070707");
}

}  // namespace
}  // namespace vornapp::testing
