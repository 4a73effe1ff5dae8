/*
 * Feeds byte strings to an AnsiScreen and checks what they leave in the ScreenMemory it draws on,
 * along with its cursor, attribute, bell and count of advanced rows. Most tests walk a table, with
 * a fresh memory and screen for each case so that no state leaks from one to the next. Within a
 * case the state does last from one write to the next: a colour, a wrap mode or a half-finished
 * sequence sent first governs the bytes that follow.
 */
#include "interpreter/ansi_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/screen_text.h"

namespace vornapp::testing {
namespace {

struct Position {
  int row, column;
  friend bool operator==(const Position&, const Position&) = default;
};

// Lets a failed comparison print the two positions as (row, column).
std::ostream& operator<<(std::ostream& out, const Position& position) {
  return out << "(" << position.row << ", " << position.column << ")";
}

Position cursor_of(const AnsiScreen& screen) {
  return {screen.row(), screen.column()};
}

TEST(AnsiScreenTest, CursorSequencesAndControlsMoveWithinTheScreen) {
  struct Case {
    const char* bytes;
    Position after;  // from row 12, column 40
  };
  // Moves stop at the edges, and a missing or zero parameter counts as 1. Tab stops stand at
  // columns 1, 9, 17 and so on: from column 40 a tab goes to 41, while "x" first moves to 41 and
  // the tab then goes on to 49. From column 76 the next stop would be 81, so the cursor stays at
  // 80.
  const Case cases[] = {
      {"\x1b[5;10H", {5, 10}},
      {"\x1b[5;10f", {5, 10}},
      {"\x1b[H", {1, 1}},
      {"\x1b[;7H", {1, 7}},
      {"\x1b[0;0H", {1, 1}},
      {"\x1b[3H", {3, 1}},
      {"\x1b[99;200H", {25, 80}},
      {"\x1b[99999999999H", {25, 1}},
      {"\x1b[3A", {9, 40}},
      {"\x1b[A", {11, 40}},
      {"\x1b[0A", {11, 40}},
      {"\x1b[99A", {1, 40}},
      {"\x1b[3B", {15, 40}},
      {"\x1b[99B", {25, 40}},
      {"\x1b[5C", {12, 45}},
      {"\x1b[255C", {12, 80}},
      {"\x1b[5D", {12, 35}},
      {"\x1b[255D", {12, 1}},
      {"\x1b[s\x1b[1;1H\x1b[u", {12, 40}},
      {"\x1b[u", {1, 1}},  // nothing saved: home
      {"\r", {12, 1}},
      {"\n", {13, 40}},
      {"\b", {12, 39}},
      {"\t", {12, 41}},
      {"x\t", {12, 49}},
      {"\x1b[12;76H\t\t", {12, 80}},
      {"\a", {12, 40}},
  };
  for (const Case& c : cases) {
    ScreenMemory memory;
    AnsiScreen screen(memory, 12, 40, 0x07);
    screen.write(c.bytes);
    EXPECT_EQ(cursor_of(screen), c.after) << ::testing::PrintToString(std::string(c.bytes));
    // Just the line feed counts as an advanced row; moving down by a cursor sequence does not.
    EXPECT_EQ(screen.rows_advanced(), std::string(c.bytes) == "\n" ? 1 : 0);
  }
}

TEST(AnsiScreenTest, GraphicRenditionGivesPcAttributes) {
  struct Case {
    const char* bytes;
    std::uint8_t attribute;
  };
  // ANSI numbers red 1 and blue 4, the PC attribute the other way round, so 31 gives 0x04 and 44
  // gives 0x17. Reverse swaps the colours but leaves intensity with the foreground: bright red on
  // black, 0x0C, becomes 0x48. Concealing gives the foreground the background's colour and drops
  // intensity, hence 0x77. The numbers after 38 belong to it and must not be taken for bold, blink
  // or reverse.
  const Case cases[] = {
      {"\x1b[0m", 0x07},          {"\x1b[1m", 0x0F},
      {"\x1b[30m", 0x00},         {"\x1b[31m", 0x04},
      {"\x1b[32m", 0x02},         {"\x1b[33m", 0x06},
      {"\x1b[34m", 0x01},         {"\x1b[35m", 0x05},
      {"\x1b[36m", 0x03},         {"\x1b[37m", 0x07},
      {"\x1b[41m", 0x47},         {"\x1b[44m", 0x17},
      {"\x1b[46m", 0x37},         {"\x1b[1;33;44m", 0x1E},
      {"\x1b[5m", 0x87},          {"\x1b[7m", 0x70},
      {"\x1b[1;31;7m", 0x48},     {"\x1b[8m", 0x00},
      {"\x1b[1;34;47;8m", 0x77},  {"\x1b[1;5;36;41m\x1b[m", 0x07},
      {"\x1b[4m", 0x07},  // underline: no attribute bit on the colour screen
      {"\x1b[1;99m", 0x0F},       {"\x1b[38;5;200m", 0x07},
      {"\x1b[38;2;1;5;7m", 0x07},
  };
  for (const Case& c : cases) {
    ScreenMemory memory;
    AnsiScreen screen(memory, 1, 1, 0x07);
    screen.write(c.bytes);
    screen.write("A");
    EXPECT_EQ(screen.attribute(), c.attribute) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(memory.cell(1, 1), (Cell{'A', c.attribute}));
  }
}

TEST(AnsiScreenTest, StartsFromTheGivenAttribute) {
  ScreenMemory memory;
  AnsiScreen screen(memory, 1, 1, 0x9F);
  EXPECT_EQ(screen.attribute(), 0x9F);
  // In 0x9F the low three bits are the colour; red puts 4 in place of 7 there, which gives 0x9C.
  screen.write("\x1b[31m");  // the colour changes; intensity, blink and background stay
  EXPECT_EQ(screen.attribute(), 0x9C);
}

TEST(AnsiScreenTest, EraseDisplayAndLineFromTheCursorInTheCurrentAttribute) {
  struct Case {
    const char* sequence;
    std::vector<Position> erased, kept;
    Position after;
  };
  const Case cases[] = {
      {"\x1b[K", {{3, 5}, {3, 80}}, {{3, 4}, {4, 1}}, {3, 5}},
      {"\x1b[0K", {{3, 5}, {3, 80}}, {{3, 4}, {2, 80}}, {3, 5}},
      {"\x1b[1K", {{3, 1}, {3, 5}}, {{3, 6}, {2, 1}}, {3, 5}},
      {"\x1b[2K", {{3, 1}, {3, 80}}, {{2, 80}, {4, 1}}, {3, 5}},
      {"\x1b[J", {{3, 5}, {4, 1}, {25, 80}}, {{3, 4}, {2, 80}}, {3, 5}},
      {"\x1b[1J", {{1, 1}, {2, 80}, {3, 5}}, {{3, 6}, {25, 80}}, {3, 5}},
      {"\x1b[2J", {{1, 1}, {3, 5}, {25, 80}}, {}, {1, 1}},
      {"\x1b[3J", {}, {{1, 1}, {3, 5}}, {3, 5}},
  };
  for (const Case& c : cases) {
    ScreenMemory memory;
    memory.fill(Cell{'x', 0x07});
    AnsiScreen screen(memory, 3, 5, 0x07);
    // A blue background makes an erased cell, 0x17, differ from the 0x07 the screen was filled
    // with, so the test sees which attribute the erasing used.
    screen.write("\x1b[44m");
    screen.write(c.sequence);
    const std::string name = ::testing::PrintToString(std::string(c.sequence));
    for (const Position& at : c.erased) {
      EXPECT_EQ(memory.cell(at.row, at.column), (Cell{' ', 0x17})) << name << " " << at;
    }
    for (const Position& at : c.kept) {
      EXPECT_EQ(memory.cell(at.row, at.column), (Cell{'x', 0x07})) << name << " " << at;
    }
    EXPECT_EQ(cursor_of(screen), c.after) << name;
  }
}

TEST(AnsiScreenTest, WrapsAtColumn80UnlessTheWrapModeIsOff) {
  ScreenMemory memory;
  AnsiScreen screen(memory, 1, 79, 0x07);
  // The wrap comes as soon as column 80 is written, not with the next character: after "B" the
  // cursor already stands on row 2.
  screen.write("AB");
  EXPECT_EQ(row_text(memory, 1, 79, 80), "AB");
  EXPECT_EQ(cursor_of(screen), (Position{2, 1}));
  EXPECT_EQ(screen.rows_advanced(), 1);

  for (const char* off : {"\x1b[?7l", "\x1b[=7l"}) {
    const long rows = screen.rows_advanced();
    screen.write("\x1b[1;79H");
    screen.write(off);
    // C goes to column 79 and D to 80; with no wrap the cursor stays there, so E overwrites D.
    // Once the mode is on again, F overwrites E in the same cell and then wraps.
    screen.write("CDE");
    EXPECT_EQ(row_text(memory, 1, 79, 80), "CE") << off;
    EXPECT_EQ(cursor_of(screen), (Position{1, 80}));
    EXPECT_EQ(screen.rows_advanced(), rows);
    screen.write("\x1b[?7h");
    screen.write("F");
    EXPECT_EQ(memory.cell(1, 80).character, 'F');
    EXPECT_EQ(cursor_of(screen), (Position{2, 1}));
    EXPECT_EQ(screen.rows_advanced(), rows + 1);
  }
}

TEST(AnsiScreenTest, ScrollsTheWholeScreenAtTheBottom) {
  ScreenMemory memory;
  memory.set_cell(1, 1, Cell{'t', 0x07});
  memory.set_cell(2, 1, Cell{'u', 0x07});
  AnsiScreen screen(memory, 25, 78, 0x07);
  screen.write("\x1b[41m");
  // The letters fill columns 78 to 80 of row 25, and the wrap moves them up to row 24. The line
  // feed after "d" scrolls once more, to row 23, which makes two advanced rows.
  screen.write("abc");  // the wrap from column 80 of row 25 scrolls
  EXPECT_EQ(memory.cell(1, 1).character, 'u');
  EXPECT_EQ(row_text(memory, 24, 78, 80), "abc");
  EXPECT_EQ(memory.cell(25, 1), (Cell{' ', 0x47}));  // the new row in the current colour
  screen.write("d\n");                               // a line feed keeps the column
  EXPECT_EQ(memory.cell(23, 78).character, 'a');
  EXPECT_EQ(memory.cell(24, 1).character, 'd');
  EXPECT_EQ(cursor_of(screen), (Position{25, 2}));
  EXPECT_EQ(screen.rows_advanced(), 2);
}

TEST(AnsiScreenTest, EveryOtherByteIsACharacter) {
  ScreenMemory memory;
  AnsiScreen screen(memory, 1, 1, 0x07);
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  screen.write(std::string("\x00\x01\x1a\x7f\xdb\xff", 6));
  EXPECT_EQ(row_text(memory, 1, 1, 6), std::string("\x00\x01\x1a\x7f\xdb\xff", 6));
  screen.write("\a");
  EXPECT_TRUE(screen.take_bell());
  EXPECT_FALSE(screen.take_bell());
  EXPECT_EQ(cursor_of(screen), (Position{1, 7}));
}

TEST(AnsiScreenTest, MalformedAndUnknownSequencesAreSkipped) {
  struct Case {
    std::string bytes;
    std::string shown;  // row 1 from column 1
    Position after;
  };
  // Where nothing is printed on row 1, the shown text is a single blank. In the fourth case the
  // carriage return and line feed still act, so the "A" lands on row 2. The 10000-digit count in
  // the last case moves the cursor to column 80, where "Z" is written and wraps.
  const Case cases[] = {
      {"\x1bX", "X", {1, 2}},             // not a sequence: the escape is dropped
      {"\x1b\x1b[2C!", "  !", {1, 4}},    // a second escape starts afresh
      {"\x1b[5;10\x01", "\x01", {1, 2}},  // a byte that cannot stand in a sequence ends it
      {"\x1b[3\r\nA", " ", {2, 2}},       // so does a control, which then works
      {"\x1b[5 H", " ", {1, 1}},          // an intermediate byte: not a sequence we run
      {"\x1b[?5H\x1b[>1J", " ", {1, 1}},  // private sequences other than the wrap mode
      {"\x1b[5?H", " ", {1, 1}},          // a private marker out of place
      {"\x1b[1:2H", " ", {1, 1}},
      {"\x1b[2z\x1b[?25l\x1b[=1h", " ", {1, 1}},  // unknown finals and modes
      {"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1mQ", "Q", {1, 2}},
      {std::string("\x1b[") + std::string(10000, '9') + "CZ", std::string(79, ' ') + "Z", {2, 1}},
  };
  for (const Case& c : cases) {
    ScreenMemory memory;
    AnsiScreen screen(memory, 1, 1, 0x07);
    screen.write(c.bytes);
    const std::string name = ::testing::PrintToString(c.bytes.substr(0, 20));
    EXPECT_EQ(row_text(memory, 1, 1, static_cast<int>(c.shown.size())), c.shown) << name;
    EXPECT_EQ(cursor_of(screen), c.after) << name;
  }
}

TEST(AnsiScreenTest, TellsWhichBytesWouldChangeTheScreen) {
  struct Case {
    const char* before;
    char byte;
    bool changes;
  };
  // The answer depends on the sequence begun by the earlier bytes: "J" after "\x1b[2" erases, but
  // "H" there only moves the cursor. A byte that breaks a sequence off and is then shown, such as
  // 0x01, counts as a change. So does a line feed, even on row 1, where nothing scrolls.
  const Case cases[] = {
      {"", 'A', true},          {"", '\n', true},         {"", '\r', false},
      {"", '\x1b', false},      {"", '\t', false},        {"", '\a', false},
      {"", '\b', false},        {"\x1b", '[', false},     {"\x1b", 'X', true},
      {"\x1b[", '5', false},    {"\x1b[1;3", 'm', false}, {"\x1b[2", 'H', false},
      {"\x1b[2", 'J', true},    {"\x1b[", 'K', true},     {"\x1b[?", 'J', false},
      {"\x1b[5", '\x01', true}, {"\x1b[5", '\r', false},  {"\x1b[5", '\x1b', false},
  };
  for (const Case& c : cases) {
    ScreenMemory memory;
    AnsiScreen screen(memory, 1, 1, 0x07);
    screen.write(c.before);
    EXPECT_EQ(screen.changes_screen(static_cast<std::uint8_t>(c.byte)), c.changes)
        << ::testing::PrintToString(std::string(c.before) + c.byte);
  }
}

}  // namespace
}  // namespace vornapp::testing
