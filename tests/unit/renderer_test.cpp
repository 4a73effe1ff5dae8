/*
 * Tests the renderer from both ends: some tests compare the exact bytes of a frame, others feed
 * those bytes to a small terminal model and compare its cells with the screen memory. A renderer
 * sends differences from its previous frame, so most tests render once to set a baseline, edit the
 * screen and examine the next frame. The model keeps its pen, cursor and cells between feeds, so
 * frames must reach it in the order they were rendered. The last tests compare a frame's size with
 * a computed lower bound.
 */
#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu.h"
#include "platform/cp437.h"
#include "platform/cp437_utf8.h"
#include "platform/terminal/text_style.h"

namespace vornapp {
namespace {

constexpr TerminalSize STANDARD{25, 80};
// Private mode 2026 brackets a frame so that a terminal supporting it shows the update in one go.
// Each marker is 8 bytes, so a non-empty frame carries 16 bytes beyond its content; the cost tests
// at the end count them.
constexpr std::string_view BEGIN = "\x1b[?2026h";
constexpr std::string_view END = "\x1b[?2026l";

// The expected form of a frame that has something to send. An idle frame is compared with ""
// instead: the markers must not go out around nothing.
std::string synchronized(std::string_view body) {
  return std::string(BEGIN) + std::string(body) + std::string(END);
}

// One byte fills one cell, so the text is code page 437, not UTF-8: "\xFE" is a single cell.
// Nothing wraps at the right edge; the caller picks a column from which the text fits in the row.
void put_text(ScreenMemory& screen, int row, int column, std::string_view text,
              std::uint8_t attribute) {
  for (char character : text) {
    screen.set_cell(row, column++, Cell{static_cast<std::uint8_t>(character), attribute});
  }
}

// A terminal with autowrap off that understands exactly what the renderer may send; any
// other byte, and any cell written outside the terminal, is a failure.
class TerminalModel {
 public:
  // The default '?' appears in none of the screens compared here, so a cell that was never painted
  // fails the comparison even when its style happens to match.
  struct ShownCell {
    char32_t code_point = U'?';
    TextStyle style;
  };

  explicit TerminalModel(TerminalSize size)
      : size_(size), cells_(static_cast<std::size_t>(size.rows * size.columns)) {}

  // Each call needs whole sequences: an escape sequence cut off at the end of the bytes counts as
  // a failure and is not resumed by the next call. Both helpers return the index just past what
  // they consumed, which is beyond where they began, so the loop advances on malformed input too.
  void feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == 0x1b) {
        at = control_sequence(bytes, at);
      } else if (byte < 0x20 || byte == 0x7f) {
        ADD_FAILURE() << "control byte " << int{byte};
        ++at;
      } else {
        at = text(bytes, at);
      }
    }
  }

  // Rows and columns count from 1 and the cells lie row after row: with 80 columns, row 2 column 1
  // is index 80. The position is not checked against the size.
  const ShownCell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * size_.columns + column - 1)];
  }
  // Garbage everywhere, as another program might leave it.
  void scribble() {
    // Overwrites the cells but leaves the model's pen, cursor position and cursor visibility as
    // they were.
    for (ShownCell& cell : cells_) cell = ShownCell{U'#', TextStyle{31, 42, true}};
  }
  bool cursor_visible() const { return cursor_visible_; }
  CellPosition cursor() const { return {row_, column_}; }

 private:
  // Takes `at` on the ESC byte and reads an optional '?', decimal parameters separated by ';', and
  // one final byte that selects the action. "ESC [ 23;10 H" gives the parameters {23, 10} and puts
  // the cursor on row 23, column 10.
  std::size_t control_sequence(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "not a control sequence";
      return at + 1;
    }
    at += 2;
    const bool is_private = at < bytes.size() && bytes[at] == '?';
    if (is_private) ++at;
    // Starting with one zero means parameters[0] exists even when the sequence carries no digits.
    std::vector<int> parameters{0};
    bool empty = true;
    while (at < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[at])) || bytes[at] == ';')) {
      if (bytes[at] == ';') {
        parameters.push_back(0);
      } else {
        // Builds the number digit by digit: "23" goes 0, 2, 23.
        parameters.back() = parameters.back() * 10 + (bytes[at] - '0');
        empty = false;
      }
      ++at;
    }
    if (at >= bytes.size()) {
      ADD_FAILURE() << "unterminated control sequence";
      return at;
    }
    const char final_byte = bytes[at];
    if (is_private) {
      // Mode 25 shows the cursor on 'h' and hides it on any other final byte. Mode 2026 is
      // accepted without effect, because the model is inspected only after a whole frame has been
      // fed.
      if (parameters[0] == 25) {
        cursor_visible_ = final_byte == 'h';
      } else if (parameters[0] != 2026) {
        ADD_FAILURE() << "private mode " << parameters[0];
      }
    } else if (final_byte == 'H') {
      // A missing or zero coordinate means 1, so "ESC [ 23 H" goes to row 23, column 1. A position
      // outside the terminal is reported but not clamped, so text that follows it is refused as
      // well.
      row_ = parameters[0] == 0 ? 1 : parameters[0];
      column_ = parameters.size() < 2 || parameters[1] == 0 ? 1 : parameters[1];
      EXPECT_LE(row_, size_.rows);
      EXPECT_LE(column_, size_.columns);
    } else if (final_byte == 'J' && parameters[0] == 2) {
      // Erased cells take the current pen, so an erase sent while a coloured background is active
      // leaves that colour behind, and the style comparisons notice it.
      for (ShownCell& cell : cells_) cell = ShownCell{U' ', pen_};
    } else if (final_byte == 'K' && parameters[0] == 0) {
      // Erases from the cursor to the right edge, the cursor's own cell included, and does not
      // move the cursor.
      for (int column = column_; column <= size_.columns; ++column) {
        cells_[static_cast<std::size_t>((row_ - 1) * size_.columns + column - 1)] =
            ShownCell{U' ', pen_};
      }
    } else if (final_byte == 'm') {
      if (empty) parameters = {0};
      // Parameters apply from left to right, so "0;37;40" first drops blink and the rest and then
      // sets the two colours. Any other order would lose the colours to the reset.
      for (int parameter : parameters) select_graphic_rendition(parameter);
    } else {
      ADD_FAILURE() << "control sequence ending in " << final_byte;
    }
    return at + 1;
  }

  // Attributes can be switched on one by one but off only by 0: codes that cancel a single
  // attribute are reported as failures, and so are the bright backgrounds from 100 up. Colours are
  // stored as their SGR numbers, the form the expected styles are compared in.
  void select_graphic_rendition(int parameter) {
    if (parameter == 0) {
      pen_ = TextStyle{};
    } else if (parameter == 1) {
      pen_.bold = true;
    } else if (parameter == 4) {
      pen_.underline = true;
    } else if (parameter == 5) {
      pen_.blink = true;
    } else if (parameter == 7) {
      pen_.reverse = true;
    } else if ((parameter >= 30 && parameter <= 37) || (parameter >= 90 && parameter <= 97)) {
      pen_.foreground = static_cast<std::uint8_t>(parameter);
    } else if (parameter >= 40 && parameter <= 47) {
      pen_.background = static_cast<std::uint8_t>(parameter);
    } else {
      ADD_FAILURE() << "SGR " << parameter;
    }
  }

  std::size_t text(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte gives the UTF-8 length, up to three bytes, which is enough for the characters
    // of code page 437. E2 96 91 decodes as 0x02, then 0x96, then 0x2591, each further byte adding
    // six bits.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    char32_t code_point = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t i = 1; i < length && at + i < bytes.size(); ++i) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
    }
    if (row_ > size_.rows || column_ > size_.columns) {
      ADD_FAILURE() << "cell written outside the terminal at " << row_ << "," << column_;
    } else {
      cells_[static_cast<std::size_t>((row_ - 1) * size_.columns + column_ - 1)] =
          ShownCell{code_point, pen_};
      // With autowrap off the cursor stays on the last column, where further text would overwrite
      // the same cell. A renderer that counted on wrapping to the next row would therefore fail
      // the comparison.
      if (column_ < size_.columns) ++column_;
    }
    return at + length;
  }

  TerminalSize size_;
  std::vector<ShownCell> cells_;
  // The style given to written and erased cells; it outlasts a feed, as a real terminal's does.
  TextStyle pen_;
  int row_ = 1;
  int column_ = 1;
  bool cursor_visible_ = true;
};

// Whether the model shows every cell of `screen` (inside the terminal) as the adapter would.
void expect_shows(const TerminalModel& model, const ScreenMemory& screen, TerminalSize size,
                  bool monochrome = false) {
  // Compares only the area that the terminal and the screen share; what a larger terminal shows
  // beyond it is left to the caller. A failed ASSERT leaves this helper but not the test that
  // called it.
  for (int row = 1; row <= std::min(size.rows, SCREEN_ROWS); ++row) {
    for (int column = 1; column <= std::min(size.columns, SCREEN_COLUMNS); ++column) {
      const StyledCell want = monochrome ? monochrome_cell(screen.cell(row, column))
                                         : colour_cell(screen.cell(row, column));
      const TerminalModel::ShownCell& shown = model.at(row, column);
      ASSERT_EQ(shown.code_point, CP437_TO_UNICODE[want.character]) << row << "," << column;
      // A blank shows its background (and in reverse or underline, its whole style) only.
      const TextStyle expected =
          is_blank(want.character) ? style_for_blank(want.style, shown.style) : want.style;
      ASSERT_EQ(shown.style, expected) << row << "," << column;
    }
  }
}

// A renderer that has brought the terminal to `screen` already.
struct Primed {
  // The first frame is discarded because only its effect on the renderer's memory matters. Size
  // and mode are fixed to the standard colour screen, so tests of other modes or sizes drive a
  // Renderer directly.
  explicit Primed(const ScreenMemory& screen, CursorState cursor = {}) {
    (void)renderer.render(screen, cursor, STANDARD, VIDEO_MODE_COLOUR_80X25);
  }
  std::string next(const ScreenMemory& screen, CursorState cursor = {}) {
    return renderer.render(screen, cursor, STANDARD, VIDEO_MODE_COLOUR_80X25);
  }
  Renderer renderer;
};

TEST(Renderer, NothingChangedSendsNothing) {
  ScreenMemory screen;
  put_text(screen, 3, 4, "abc", 0x1F);
  Primed primed(screen, {5, 6, true});
  EXPECT_EQ(primed.next(screen, {5, 6, true}), "");
}

// PC attributes put blue in bit 0 and red in bit 2, while SGR numbers them the other way round:
// 0x01 is sent as 34 and 0x04 as 31. A gap of one unchanged cell costs one byte against eight for
// a cursor move, so it is re-sent; the 19 cells between columns 10 and 30 cost more than the move.
TEST(Renderer, ChangedCellsGoAsOneCursorMoveAndTheirTextInChangingColours) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> cells;  // column on row 23, attribute
    std::string_view text;
    std::string body;
  };
  // The terminal's pen starts as the screen left it: light grey on black.
  const std::vector<Case> cases = {
      {"same colour: no SGR", {{10, 0x07}, {11, 0x07}, {12, 0x07}}, "abc", "\x1b[23;10Habc"},
      {"foreground only", {{10, 0x0D}, {11, 0x0D}}, "ab", "\x1b[23;10H\x1b[95mab"},
      {"background only", {{10, 0x17}}, "a", "\x1b[23;10H\x1b[44ma"},
      {"both, then back", {{10, 0x1F}, {11, 0x07}}, "ab", "\x1b[23;10H\x1b[97;44ma\x1b[37;40mb"},
      {"PC blue, red, brown and their bright forms",
       {{1, 0x01}, {2, 0x04}, {3, 0x06}, {4, 0x09}, {5, 0x0C}, {6, 0x0E}},
       "abcdef",
       "\x1b[23H\x1b[34ma\x1b[31mb\x1b[33mc\x1b[94md\x1b[91me\x1b[93mf"},
      {"backgrounds from bits 4-6",
       {{10, 0x47}, {11, 0x67}},
       "ab",
       "\x1b[23;10H\x1b[41ma\x1b[43mb"},
      {"blink on, and off again by a reset",
       {{10, 0x87}, {11, 0x07}},
       "ab",
       "\x1b[23;10H\x1b[5ma\x1b[0;37;40mb"},
      {"an unchanged cell between two is re-sent",
       {{10, 0x07}, {12, 0x07}},
       "ab",
       "\x1b[23;10Ha.b"},
      {"a wide gap is jumped", {{10, 0x07}, {30, 0x07}}, "ab", "\x1b[23;10Ha\x1b[23;30Hb"},
      {"a run to the last column", {{79, 0x07}, {80, 0x07}}, "ab", "\x1b[23;79Hab"},
      {"a blank keeps the pen's foreground",
       {{10, 0x0D}, {11, 0x01}, {12, 0x0D}},
       "a b",
       "\x1b[23;10H\x1b[95ma b"},
      {"a blank needs its background",
       {{10, 0x0D}, {11, 0x10}},
       "a ",
       "\x1b[23;10H\x1b[95ma\x1b[44m "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScreenMemory screen;
    // Filling with 0x07 leaves the pen light grey on black after the first frame, which the
    // expected SGR codes start from. The '.' also shows up in the output when an unchanged cell is
    // re-sent.
    screen.fill(Cell{'.', 0x07});
    Primed primed(screen);
    for (std::size_t i = 0; i < test.cells.size(); ++i) {
      // The i-th character of the text goes to the i-th listed cell, so both must have the same
      // length.
      screen.set_cell(23, test.cells[i].first,
                      Cell{static_cast<std::uint8_t>(test.text[i]), test.cells[i].second});
    }
    EXPECT_EQ(primed.next(screen), synchronized(test.body));
  }
}

TEST(Renderer, SendsCodePage437AsUtf8) {
  struct Case {
    std::uint8_t character;
    std::string_view utf8;
  };
  // Codes 0 and 1 would be control bytes if sent raw: 0 has to go out as a space and 1 as its
  // picture character, U+263A.
  constexpr Case CASES[] = {{176, "\xE2\x96\x91"},
                            {219, "\xE2\x96\x88"},
                            {250, "\xC2\xB7"},
                            {254, "\xE2\x96\xA0"},
                            {0, " "},
                            {1, "\xE2\x98\xBA"},
                            {'A', "A"}};
  for (const Case& test : CASES) {
    SCOPED_TRACE(int{test.character});
    ScreenMemory screen;
    screen.fill(Cell{'x', 0x07});
    Primed primed(screen);
    screen.set_cell(2, 2, Cell{test.character, 0x07});
    EXPECT_EQ(primed.next(screen), synchronized("\x1b[2;2H" + std::string(test.utf8)));
  }
}

TEST(Renderer, MonochromeShowsWhatTheMonochromeAdapterShows) {
  struct Case {
    std::uint8_t attribute;
    std::string_view sent;  // after the cursor move, for the character 'M'
  };
  constexpr Case CASES[] = {
      {0x70, "\x1b[7mM"},                 // black on light grey: reverse video
      {0x01, "\x1b[4mM"},                 // blue on black: underline
      {0x09, "\x1b[1;4mM"},               // light blue: bright underline
      {0x0F, "\x1b[1mM"},                 // the intensity bit: bold
      {0x08, "\x1b[1mM"},                 // dark grey stays readable
      {0x87, "\x1b[5mM"},                 // blink
      {0x00, " "},                        // black on black: nothing shows
      {0x80, " "},          {0x07, "M"},  // everything else is normal
      {0x1E, "\x1b[1mM"},   {0x42, "M"},
  };
  for (const Case& test : CASES) {
    SCOPED_TRACE(int{test.attribute});
    ScreenMemory screen;
    // The first frame puts the renderer in monochrome mode, so the second holds just the one
    // changed cell. For black on black that is still a frame with a space at the cell, not an
    // empty one.
    Renderer renderer;
    (void)renderer.render(screen, {}, STANDARD, VIDEO_MODE_MONOCHROME_80X25);
    screen.set_cell(4, 9, Cell{'M', test.attribute});
    EXPECT_EQ(renderer.render(screen, {}, STANDARD, VIDEO_MODE_MONOCHROME_80X25),
              synchronized("\x1b[4;9H" + std::string(test.sent)));
  }
}

TEST(Renderer, MonochromeNeverSendsAColour) {
  ScreenMemory screen;
  // The cast wraps at 256, so the attributes run through all 256 values again and again while the
  // letters repeat every 26 cells.
  for (int i = 0; i < SCREEN_ROWS * SCREEN_COLUMNS; ++i) {
    screen.set_cell(i / SCREEN_COLUMNS + 1, i % SCREEN_COLUMNS + 1,
                    Cell{static_cast<std::uint8_t>('A' + i % 26), static_cast<std::uint8_t>(i)});
  }
  Renderer renderer;
  TerminalModel model(STANDARD);
  model.feed(renderer.render(screen, {}, STANDARD, VIDEO_MODE_MONOCHROME_80X25));
  expect_shows(model, screen, STANDARD, /*monochrome=*/true);
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      // The comparison above takes its expected styles from monochrome_cell; this check does not
      // depend on it, so a colour introduced there would be caught here.
      EXPECT_EQ(model.at(row, column).style.foreground, TextStyle::DEFAULT_COLOUR);
      EXPECT_EQ(model.at(row, column).style.background, TextStyle::DEFAULT_COLOUR);
    }
  }
}

TEST(Renderer, InvalidateRepaintsEveryCellOverWhateverTheTerminalShows) {
  ScreenMemory screen;
  put_text(screen, 1, 1, "top left", 0x1E);
  put_text(screen, 25, 73, "bottom\xFE", 0x8C);
  Renderer renderer;
  TerminalModel model(STANDARD);
  model.feed(renderer.render(screen, {}, STANDARD, VIDEO_MODE_COLOUR_80X25));
  // Shows that the renderer considers the terminal up to date, so the repaint further down can
  // come only from invalidate().
  EXPECT_EQ(renderer.render(screen, {}, STANDARD, VIDEO_MODE_COLOUR_80X25), "");

  model.scribble();  // another program ran on the terminal
  renderer.invalidate();
  const std::string repaint = renderer.render(screen, {}, STANDARD, VIDEO_MODE_COLOUR_80X25);
  model.feed(repaint);
  expect_shows(model, screen, STANDARD);
  // The hide sequence is 6 bytes long and must be the last thing before the end marker.
  EXPECT_EQ(repaint.rfind("\x1b[?25l"), repaint.size() - END.size() - 6) << "cursor hidden";
}

// Each expectation builds on the frame before it, so the order of these steps matters.
TEST(Renderer, CursorIsPlacedAndShownOnlyWhenVisibleAndOnlyWhenItChanges) {
  ScreenMemory screen;
  screen.fill(Cell{'.', 0x07});
  Primed primed(screen);
  EXPECT_EQ(primed.next(screen, {5, 7, true}), synchronized("\x1b[5;7H\x1b[?25h"));
  EXPECT_EQ(primed.next(screen, {5, 7, true}), "");
  EXPECT_EQ(primed.next(screen, {5, 8, true}), synchronized("\x1b[5;8H"));
  EXPECT_EQ(primed.next(screen, {5, 8, false}), synchronized("\x1b[?25l"));
  EXPECT_EQ(primed.next(screen, {9, 9, false}), "") << "a hidden cursor is not moved";

  // The hidden move to row 9 sent nothing, so the terminal's cursor is still at row 5, column 8
  // and needs only to be shown.
  EXPECT_EQ(primed.next(screen, {5, 8, true}), synchronized("\x1b[?25h")) << "still there";
  // Typing at the cursor: the echoed cell leaves the terminal's cursor where the console's is.
  screen.set_cell(5, 8, Cell{'x', 0x07});
  // No cursor move on either side of the character: the cursor already stands on the changed cell,
  // and writing it advances the cursor to column 9, where the console wants it.
  EXPECT_EQ(primed.next(screen, {5, 9, true}), synchronized("x"));
}

TEST(Renderer, SmallerTerminalGetsNoCellOutsideIt) {
  constexpr TerminalSize SMALL{20, 60};
  ScreenMemory screen;
  screen.fill(Cell{'X', 0x1E});
  Renderer renderer;
  TerminalModel model(SMALL);  // fails on any cell or cursor move outside 20 x 60
  // The console's cursor at 25,80 lies outside this terminal as well; a move sent there unclipped
  // would fail in the model.
  model.feed(renderer.render(screen, {25, 80, true}, SMALL, VIDEO_MODE_COLOUR_80X25));
  expect_shows(model, screen, SMALL);
  // Straddles the edge: "012345" falls on columns 55 to 60 and "6789" beyond them. This second
  // frame checks clipping in an incremental update, where the first checked a full paint.
  put_text(screen, 20, 55, "0123456789", 0x0F);
  put_text(screen, 21, 1, "hidden", 0x0F);
  model.feed(renderer.render(screen, {25, 80, true}, SMALL, VIDEO_MODE_COLOUR_80X25));
  expect_shows(model, screen, SMALL);
}

TEST(Renderer, LargerTerminalShowsTheScreenAtItsTopLeftAndKeepsTheRowsBelowIt) {
  constexpr TerminalSize LARGE{40, 132};
  ScreenMemory screen;
  screen.fill(Cell{'.', 0x17});
  Renderer renderer;
  TerminalModel model(LARGE);
  model.scribble();
  // A copy, not a reference: a reference would follow any later change to the cell and compare it
  // with itself.
  const TerminalModel::ShownCell below = model.at(26, 1);
  model.feed(renderer.render(screen, {}, LARGE, VIDEO_MODE_COLOUR_80X25));
  expect_shows(model, screen, LARGE);
  // The area to the right of the screen, on its own rows, must be cleared, and in the default
  // style although the screen is 0x17. Since erased cells take the pen, the clearing has to happen
  // under a reset pen.
  EXPECT_EQ(model.at(1, 81).code_point, U' ');
  EXPECT_EQ(model.at(25, 132).code_point, U' ');
  EXPECT_EQ(model.at(25, 132).style, TextStyle{});
  // Only rows 1-25 change: what the terminal showed below them stays.
  for (const CellPosition cell : {CellPosition{26, 1}, CellPosition{40, 132}}) {
    EXPECT_EQ(model.at(cell.row, cell.column).code_point, below.code_point);
    EXPECT_EQ(model.at(cell.row, cell.column).style, below.style);
  }
}

// One renderer serves all three frames, with only the size changing first and only the mode after
// that. Each new model is scribbled over and starts with a default pen, so a frame that sent
// differences alone would leave '#' cells showing.
TEST(Renderer, SizeOrModeChangeRepaintsWhole) {
  ScreenMemory screen;
  screen.fill(Cell{'o', 0x2A});
  Renderer renderer;
  (void)renderer.render(screen, {}, STANDARD, VIDEO_MODE_COLOUR_80X25);
  TerminalModel wider({30, 100});
  wider.scribble();
  wider.feed(renderer.render(screen, {}, {30, 100}, VIDEO_MODE_COLOUR_80X25));
  expect_shows(wider, screen, {30, 100});
  TerminalModel mono({30, 100});
  mono.scribble();
  mono.feed(renderer.render(screen, {}, {30, 100}, VIDEO_MODE_MONOCHROME_80X25));
  expect_shows(mono, screen, {30, 100}, /*monochrome=*/true);
}

// Random edits, rendered one after another, always leave the terminal showing the screen:
// this exercises the choice between re-sending a gap and moving the cursor.
TEST(Renderer, RandomEditsKeepTheTerminalInStep) {
  // The seed is fixed and the draws inside braces are evaluated from left to right, so a failing
  // round comes back on the next run. The generator is not reseeded for the second mode, which
  // therefore gets different edits.
  std::mt19937 random(2024);
  constexpr std::uint8_t CHARACTERS[] = {' ', 'a', 'Z', 0, 176, 219, 250, 254, 255, 1};
  constexpr std::uint8_t ATTRIBUTES[] = {0x07, 0x0D, 0x1F, 0x01, 0x09, 0x70, 0x87, 0x00, 0x4C};
  for (std::uint8_t mode : {VIDEO_MODE_COLOUR_80X25, VIDEO_MODE_MONOCHROME_80X25}) {
    ScreenMemory screen;
    Renderer renderer;
    TerminalModel model(STANDARD);
    for (int round = 0; round < 300; ++round) {
      // From 0 to 11 edits; a round with none tests a frame where at most the cursor changes.
      const int edits = static_cast<int>(random() % 12);
      const int row = static_cast<int>(random() % SCREEN_ROWS) + 1;
      for (int edit = 0; edit < edits; ++edit) {
        // About three edits in four land on the round's own row, which produces short gaps between
        // changed cells; the others scatter over the screen.
        const int edit_row = random() % 4 == 0 ? static_cast<int>(random() % 25) + 1 : row;
        const int column = static_cast<int>(random() % SCREEN_COLUMNS) + 1;
        screen.set_cell(edit_row, column,
                        Cell{CHARACTERS[random() % std::size(CHARACTERS)],
                             ATTRIBUTES[random() % std::size(ATTRIBUTES)]});
      }
      const CursorState cursor{static_cast<int>(random() % 25) + 1,
                               static_cast<int>(random() % 80) + 1, random() % 2 == 0};
      model.feed(renderer.render(screen, cursor, STANDARD, mode));
      expect_shows(model, screen, STANDARD, mode == VIDEO_MODE_MONOCHROME_80X25);
      EXPECT_EQ(model.cursor_visible(), cursor.visible);
      // The position is compared only for a visible cursor, because a hidden one is left wherever
      // the output ended.
      if (cursor.visible) {
        EXPECT_EQ(model.cursor(), (CellPosition{cursor.row, cursor.column}));
      }
      // Stops at the first bad round; the model would stay out of step and could repeat the
      // failure in the rounds after it.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The figures the terminal layer is held to: the smallest conceivable update is the UTF-8
// of the changed cells, one cursor move per run and an SGR (at least "ESC [ n n m", five
// bytes) at each change of colour.
std::size_t least_bytes(const ScreenMemory& screen, int row, int first, int last,
                        std::uint8_t pen_attribute, std::size_t cursor_move) {
  std::size_t bytes = cursor_move;
  std::uint8_t pen = pen_attribute;
  for (int column = first; column <= last; ++column) {
    const Cell cell = screen.cell(row, column);
    bytes += CP437_TO_UTF8[cell.character].length;
    // A blank with another attribute is charged nothing and leaves the pen alone, even where its
    // background would need an SGR. That keeps the result a lower bound rather than an exact cost.
    if (cell.attribute != pen && !is_blank(cell.character)) {
      bytes += 5;
      pen = cell.attribute;
    }
  }
  return bytes;
}

TEST(Renderer, OnePromptStepCostsLessThanTwiceTheLeastBytes) {
  ScreenMemory screen;
  put_text(screen, 23, 10, " Press Enter! ", 0x0D);
  Primed primed(screen);
  // Moves the text one column right. Column 10 keeps the blank that began the old text, so the
  // changes lie in columns 11 to 24.
  put_text(screen, 23, 11, " Press Enter! ", 0x0D);
  const std::size_t sent = primed.next(screen).size();
  const std::size_t least = least_bytes(screen, 23, 11, 24, 0x0D, std::strlen("\x1b[23;11H"));
  // Eight bytes of cursor move and 14 characters, with no SGR since the pen is assumed to be 0x0D
  // already. The real frame adds 16 bytes of markers, making 38 of the 44 allowed and leaving 6
  // for setting the colour.
  EXPECT_EQ(least, 22u);
  EXPECT_LE(sent, 2 * least) << sent << " bytes";
}

TEST(Renderer, OneHighlightMoveCostsLessThanAQuarterMoreThanTheLeastBytes) {
  // The menu's first two items in their own colours, between brackets.
  struct Item {
    std::string_view text;
    std::string_view colours;
  };
  // The literals are split because a hex escape takes in every hex digit after it: "\xFA" directly
  // followed by the C of "Courier" or the D of "Distro" would be read as one longer number.
  constexpr Item ITEMS[] = {
      {"\xFA\xFA\xFA\xFA\xFA"
       "Courier Application"
       "\xFA\xFA\xFA\xFA\xFA",
       "19B191199BBB-BBBBBBB991191B91"},
      {"\xFA\xFA\xFA"
       "Distro Site Application"
       "\xFA\xFA\xFA",
       "19B1199BB-BBBB-BBBBBBB9911B91"},
  };
  ScreenMemory menu;
  for (int item = 0; item < 2; ++item) {
    const int row = 17 + item;
    put_text(menu, row, 26, "[", 0x0F);
    put_text(menu, row, 56, "]", 0x0F);
    for (int i = 0; i < 29; ++i) {
      const char colour = ITEMS[item].colours[static_cast<std::size_t>(i)];
      // Each colour is one hex digit for the foreground on black, so 'B' becomes 11, or 0x0B; '-'
      // stands for plain 0x07.
      const std::uint8_t attribute =
          colour == '-'
              ? 0x07
              : static_cast<std::uint8_t>(colour <= '9' ? colour - '0' : colour - 'A' + 10);
      menu.set_cell(row, 27 + i,
                    Cell{static_cast<std::uint8_t>(ITEMS[item].text[static_cast<std::size_t>(i)]),
                         attribute});
    }
  }
  // Works on a copy, so the menu keeps its own colours for the next call. Items count from 1 here:
  // item 1 is on row 17 and is ITEMS[0].
  auto highlighted = [&](int item) {
    ScreenMemory screen = menu;
    put_text(screen, 16 + item, 27, ITEMS[item - 1].text, HIGHLIGHT_ATTRIBUTE);
    return screen;
  };
  Primed primed(highlighted(1));
  const ScreenMemory moved = highlighted(2);
  const std::size_t sent = primed.next(moved).size();
  // The row losing the highlight starts with the highlight pen and pays for each return to its own
  // colours. It ends on a '1' cell, so the second row starts from pen 0x01 and needs one change to
  // the highlight.
  const std::size_t least =
      least_bytes(moved, 17, 27, 55, HIGHLIGHT_ATTRIBUTE, std::strlen("\x1b[17;27H")) +
      least_bytes(moved, 18, 27, 55, 0x01, std::strlen("\x1b[18;27H"));
  // The limit of 1.25 times the least, written in whole numbers so that no rounding enters.
  EXPECT_LE(4 * sent, 5 * least) << sent << " bytes against " << least;
}

}  // namespace
}  // namespace vornapp
