// The four built-in pictures: the record layout, the cells the program prints over (fields,
// tick boxes, menu items, credit line), form rows cell for cell, and the limits of the logo.

#include "screen/pictures/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/menu.h"
#include "forms/form_fields.h"
#include "platform/cp437.h"
#include "screen/pictures/art_layer.h"
#include "screen/pictures/colour_string.h"
#include "screen/pictures/picture_canvas.h"

namespace vornapp {
namespace {

// Reads the finished pictures one cell at a time, with rows and columns counted from 1, and
// compares them with tables written out here and with the field, menu and credit constants. The
// form tests work from the field lists, the menu tests from the item texts, and the splash tests
// take the menu's letters as their reference. BLANK is what these checks share: a space in colour
// 15. Cells are compared whole, so a space in another colour does not count as blank. The last
// tests feed faulty tables to the helpers that compose a picture and expect exceptions.
constexpr Cell BLANK{' ', 15};
constexpr std::uint8_t SQUARE = 254;
constexpr std::uint8_t SMALL_DOT = 250;

struct NamedPicture {
  const char* name;
  const ScreenImage* picture;
};
constexpr std::array<NamedPicture, 4> ALL_PICTURES = {{
    {"splash", &SPLASH_SCREEN},
    {"menu", &MENU_SCREEN},
    {"courier", &COURIER_SCREEN},
    {"site", &SITE_SCREEN},
}};

// The code page 437 bytes of a row written with the Unicode glyphs the bytes show as.
std::vector<std::uint8_t> cp437_of(std::string_view glyphs) {
  // A glyph takes one to three bytes of UTF-8 here but gives one cell, so the loop has no step of
  // its own and relies on next_code_point to move `at` past what it read. The three bytes of "■"
  // become the single byte 254.
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < glyphs.size();) {
    bytes.push_back(unicode_to_cp437(next_code_point(glyphs, at)).value());
  }
  return bytes;
}

// Gives the character both raw and as a number, since bytes such as 176 or 254 are not valid UTF-8
// alone and may not be readable in a test log.
std::string cell_text(Cell cell) {
  return "'" + std::string(1, static_cast<char>(cell.character)) + "' (" +
         std::to_string(cell.character) + ") colour " + std::to_string(cell.attribute);
}

bool is_blank(Cell cell) {
  return cell == BLANK;
}

TEST(Pictures, AreFullScreenRecordsWithTheirHeaderBeforeTheFirstCell) {
  for (const NamedPicture& named : ALL_PICTURES) {
    SCOPED_TRACE(named.name);
    const ScreenImage& picture = *named.picture;
    const std::uint8_t* cell = picture.first_cell();
    // The negative indexes below stay inside picture.bytes only because the first cell lies six
    // bytes in: three 16-bit words, width, height and size of the cell data.
    EXPECT_EQ(cell - picture.bytes.data(), 6);
    EXPECT_EQ(cell[-6] | cell[-5] << 8, 80);
    EXPECT_EQ(cell[-4] | cell[-3] << 8, 25);
    // The words are stored low byte first. 4000 is 80 * 25 cells of two bytes each, held as 160
    // and 15, and 160 + 15 * 256 = 4000.
    EXPECT_EQ(cell[-2] | cell[-1] << 8, 4000);
  }
}

TEST(Pictures, UseBlackBackgroundsAndOnlyBrightWhiteSpaces) {
  for (const NamedPicture& named : ALL_PICTURES) {
    SCOPED_TRACE(named.name);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const Cell cell = named.picture->cell(row, column);
        // The low four bits of an attribute are the text colour and the bits above them the
        // background and blink, so a value below 16 means plain text on black.
        EXPECT_LT(cell.attribute, 16) << "row " << row << " column " << column;
        // The colour of a space cannot be seen on black, but it matters here: is_blank and the "-"
        // of the colour strings both stand for colour 15 alone.
        if (cell.character == ' ') {
          EXPECT_EQ(cell.attribute, 15) << "row " << row << " column " << column;
        }
        // Byte 0 would look like a blank on the screen and yet differ from BLANK in the
        // comparisons.
        EXPECT_NE(cell.character, 0) << "row " << row << " column " << column;
      }
    }
  }
}

// --- What the forms print over ---

struct FormCase {
  const char* name;
  const ScreenImage* picture;
  // Held as a vector so that the two forms' lists fit one type whatever their lengths.
  std::vector<FieldSpec> fields;
};

std::vector<FormCase> form_cases() {
  return {
      {"courier", &COURIER_SCREEN, {COURIER_FIELDS.begin(), COURIER_FIELDS.end()}},
      {"site", &SITE_SCREEN, {SITE_FIELDS.begin(), SITE_FIELDS.end()}},
  };
}

// A sweep covers sweep_count + 1 cells, both ends included. The two squares on courier row 9 stand
// in columns 17 and 18, so that field has a sweep_count of 1 and its brackets are in columns 16
// and 19.
TEST(FormPictures, EveryFieldSweepsExactlyTheSquaresOfItsBox) {
  for (const FormCase& form : form_cases()) {
    SCOPED_TRACE(form.name);
    int swept_cells = 0;
    for (const FieldSpec& field : form.fields) {
      SCOPED_TRACE("field on row " + std::to_string(field.row) + " from column " +
                   std::to_string(field.column));
      const ScreenImage& picture = *form.picture;
      // The extra parentheses keep the comma inside the braces from splitting the macro's
      // arguments.
      EXPECT_EQ(picture.cell(field.row, field.column - 1), (Cell{'[', 8}));
      for (int column = field.column; column <= field.column + field.sweep_count; ++column) {
        const Cell cell = picture.cell(field.row, column);
        EXPECT_EQ(cell.character, SQUARE) << "column " << column;
        // The two colours alternate along a box, but boxes differ in which comes first, so either
        // is accepted here; the rows written out below pin the order for a few boxes.
        EXPECT_TRUE(cell.attribute == 13 || cell.attribute == 5) << "column " << column;
      }
      EXPECT_EQ(picture.cell(field.row, field.column + field.sweep_count + 1), (Cell{']', 8}));
      swept_cells += field.sweep_count + 1;
    }
    // No square lies outside a field.
    int squares = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        squares += form.picture->cell(row, column).character == SQUARE;
      }
    }
    // The loop above has shown that the swept cells are squares, so equal totals leave none over.
    // A field listed twice would also show up, as its cells would be counted twice.
    EXPECT_EQ(squares, swept_cells);
  }
}

TEST(FormPictures, EveryTickMarkFallsInTheMiddleOfATickBox) {
  int tick_boxes = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Colour 15 tells a tick box from a field's box, whose bracket has colour 8. On site row 3
      // the "[" in column 2 counts and the one before the squares does not.
      tick_boxes += SITE_SCREEN.cell(row, column) == Cell{'[', 15};
    }
  }
  // With one tick box found for each field and each field's box checked below, a picture with a
  // spare box, or two fields sharing one, fails.
  EXPECT_EQ(tick_boxes, static_cast<int>(SITE_FIELDS.size()));
  for (const FieldSpec& field : SITE_FIELDS) {
    SCOPED_TRACE("field on row " + std::to_string(field.row));
    EXPECT_EQ(SITE_SCREEN.cell(field.row, field.mark_column - 1), (Cell{'[', 15}));
    EXPECT_EQ(SITE_SCREEN.cell(field.row, field.mark_column), BLANK);
    EXPECT_EQ(SITE_SCREEN.cell(field.row, field.mark_column + 1), (Cell{']', 15}));
  }
}

struct ExpectedRow {
  const ScreenImage* picture;
  int row;
  std::string_view glyphs;   // 80 cells, each as the glyph its byte shows as
  std::string_view colours;  // 80 colour digits, "-" at each blank
};

// Rows written out from the box, label, field-box and tick-box tables: title tabs, the
// light and dark frame rules, the alternating squares and both ways of starting them.
const ExpectedRow EXPECTED_FORM_ROWS[] = {
    {&COURIER_SCREEN, 2,
     "┌──╡ PERSONAL INFO ╞────────────────────┐ ┌──╡ LD INFO ╞────────────────────┐   ",
     "7777-8877FF88-877F-7777777777777777777777-7777-88-77FF-7777777777777777777777---"},
    {&COURIER_SCREEN, 9,
     "│ YRS PIRATING [■■]                     │ │   [■■■]                         │   ",
     "8-87F-778877FF-85D8---------------------7-8---8D5D8-------------------------7---"},
    {&COURIER_SCREEN, 10,
     "└───────────────────────────────────────┘ └─────────────────────────────────┘   ",
     "77778888888888888888888888888888888888877-77788888888888888888888888888888877---"},
    {&SITE_SCREEN, 3,
     "│[ ] HANDLE       [■■■■■■■■■■■■■■■■■■]  │ │[ ] [■■■■■■■■■■■■■■■■■■■■■■■■■■■■■]│ ",
     "8F-F-8877FF-------8D5D5D5D5D5D5D5D5D58--8-8F-F-8DD5D5D5D5D5D5D5D5D5D5D5D5D5D588-"},
    {&SITE_SCREEN, 11,
     "┌──╡ BBS INFO ╞───────────────────────────┐ ┌───╡ OTHER INFO ╞────────────────┐ ",
     "7777-87F-877F-77777777777777777777777777777-77777-8877F-877F-777777777777777777-"},
    {&SITE_SCREEN, 21,
     "│[ ]NUP [■■■■■■■■■■■■■■■■]                │ │      INPUT ANY OTHER INFO       │ ",
     "8F-F887-8D5D5D5D5D5D5D5D58----------------7-8------8877F-87F-8877F-877F-------7-"},
    {&SITE_SCREEN, 22,
     "└─────────────────────────────────────────┘ └─────────────────────────────────┘ ",
     "7777888888888888888888888888888888888888887-77778888888888888888888888888887777-"},
};

TEST(FormPictures, RowsMatchTheirTablesCellForCell) {
  for (const ExpectedRow& expected : EXPECTED_FORM_ROWS) {
    SCOPED_TRACE((expected.picture == &COURIER_SCREEN ? "courier row " : "site row ") +
                 std::to_string(expected.row));
    const std::vector<std::uint8_t> characters = cp437_of(expected.glyphs);
    // Counted after conversion, because glyphs.size() is the number of UTF-8 bytes and not of
    // cells. Both length checks are ASSERTs since the loop below indexes up to 79 in both.
    ASSERT_EQ(characters.size(), 80u);
    ASSERT_EQ(expected.colours.size(), 80u);
    for (int column = 1; column <= 80; ++column) {
      const auto at = static_cast<std::size_t>(column - 1);
      // A "-" becomes colour 15, so a space above it is exactly BLANK. Column 2 of site row 3
      // pairs "[" with "F" and gives '[' in colour 15.
      const Cell want{characters[at], colour_from_digit(expected.colours[at])};
      const Cell got = expected.picture->cell(expected.row, column);
      EXPECT_EQ(got, want) << "column " << column << ": got " << cell_text(got) << ", want "
                           << cell_text(want);
    }
  }
}

TEST(FormPictures, CourierHeadingStandsAloneOnRowOne) {
  const std::string_view heading = "COURIER APPLICATION";
  const std::string_view colours = "8877FF7-78877FF7788";
  for (int column = 1; column <= 80; ++column) {
    // Column 31 gives 0 and column 49 gives 18, the last of the heading's 19 characters; columns
    // further left give negative values.
    const int at = column - 31;
    // For a negative `at` this wraps to a huge number, which does no harm because the conditional
    // below uses the index only when `at` is in range.
    const auto index = static_cast<std::size_t>(at);
    const Cell want =
        at >= 0 && at < static_cast<int>(heading.size())
            ? Cell{static_cast<std::uint8_t>(heading[index]), colour_from_digit(colours[index])}
            : BLANK;
    EXPECT_EQ(COURIER_SCREEN.cell(1, column), want) << "column " << column;
  }
}

struct BlankBands {
  const char* name;
  const ScreenImage* picture;
  // Rows that are blank across the whole width, not just in the right margin.
  std::vector<int> rows;
  int first_blank_column;  // every row is blank from here to column 80
};

TEST(FormPictures, LeaveTheirMarginsBlank) {
  const BlankBands cases[] = {
      {"courier", &COURIER_SCREEN, {11, 24, 25}, 78},
      {"site", &SITE_SCREEN, {10, 23, 24, 25}, 80},
  };
  for (const BlankBands& bands : cases) {
    SCOPED_TRACE(bands.name);
    for (int row = 1; row <= 25; ++row) {
      const bool blank_row =
          std::find(bands.rows.begin(), bands.rows.end(), row) != bands.rows.end();
      // On the courier form rows 11, 24 and 25 are checked from column 1, and the other rows only
      // in columns 78 to 80.
      for (int column = blank_row ? 1 : bands.first_blank_column; column <= 80; ++column) {
        EXPECT_TRUE(is_blank(bands.picture->cell(row, column)))
            << "row " << row << " column " << column;
      }
    }
  }
}

// --- What the menu prints over ---

// The one source of the texts that the picture shows and the menu prints: each item is
// dots (byte 250), its words, dots, 29 characters in all.
TEST(MenuPicture, TheItemTextsAndTheCreditLineReadAsWritten) {
  struct Item {
    std::size_t dots_before;
    std::string_view words;
    std::size_t dots_after;
  };
  // Both dot counts are spelled out because the split is not regular: "Support Site Application"
  // has 24 characters and puts its odd dot in front, while "VORN Rules" puts it behind. Each line
  // adds up to 29, as in 3 + 24 + 2.
  constexpr Item items[] = {{5, "Courier Application", 5},
                            {3, "Distro Site Application", 3},
                            {3, "Support Site Application", 2},
                            {9, "VORN Rules", 10},
                            {8, "Members Info", 9}};
  // The bound comes from MENU_ITEMS but also indexes `items`, so an item added to the menu needs
  // its entry in the table above.
  for (std::size_t index = 0; index < MENU_ITEMS.size(); ++index) {
    const Item& item = items[index];
    EXPECT_EQ(MENU_ITEMS[index], std::string(item.dots_before, '\xFA') + std::string(item.words) +
                                     std::string(item.dots_after, '\xFA'))
        << item.words;
  }
  EXPECT_EQ(CREDIT_LABEL, "Codez By:");
  EXPECT_EQ(CREDIT_TEXT, "QuOrVaLiNtHeMbRaDoXy");
}

TEST(MenuPicture, EachItemTextFillsTheCellsBetweenItsBrackets) {
  for (int item = 1; item <= 5; ++item) {
    const int row = FIRST_ITEM_ROW + item - 1;
    SCOPED_TRACE("item " + std::to_string(item));
    const std::string_view text = MENU_ITEMS[static_cast<std::size_t>(item - 1)];
    // An ASSERT, because the loop below reads 29 characters of the text without checking its
    // length again.
    ASSERT_EQ(text.size(), 29u);
    EXPECT_EQ(MENU_SCREEN.cell(row, ITEM_COLUMN - 1), (Cell{'[', 15}));
    EXPECT_EQ(MENU_SCREEN.cell(row, ITEM_COLUMN + 29), (Cell{']', 15}));
    for (int at = 0; at < 29; ++at) {
      // The cast matters for the dots: where char is signed, '\xFA' is -6 and would not equal the
      // cell's 250.
      EXPECT_EQ(MENU_SCREEN.cell(row, ITEM_COLUMN + at).character,
                static_cast<std::uint8_t>(text[static_cast<std::size_t>(at)]))
          << "column " << ITEM_COLUMN + at;
    }
    for (int column = 1; column <= 80; ++column) {
      if (column < ITEM_COLUMN - 1 || column > ITEM_COLUMN + 29) {
        EXPECT_TRUE(is_blank(MENU_SCREEN.cell(row, column))) << "column " << column;
      }
    }
  }
}

TEST(MenuPicture, ItemColoursFollowTheirColourStrings) {
  // One digit for each of an item's 29 cells, with "-" under the spaces between words. In item 1
  // five dots and the seven letters of "Courier" take indexes 0 to 11, and the "-" is at index 12.
  const std::array<std::string_view, 5> colours = {
      "19B191199BBB-BBBBBBB991191B91", "19B1199BB-BBBB-BBBBBBB9911B91",
      "19B1199BBB-BBBB-BBBBBBB991191", "19B19B19B19BB-BBB911B91B91B91",
      "19B19B191199BBB-9911B91B91B91",
  };
  for (int item = 1; item <= 5; ++item) {
    for (int at = 0; at < 29; ++at) {
      EXPECT_EQ(MENU_SCREEN.cell(FIRST_ITEM_ROW + item - 1, ITEM_COLUMN + at).attribute,
                colour_from_digit(
                    colours[static_cast<std::size_t>(item - 1)][static_cast<std::size_t>(at)]))
          << "item " << item << " column " << ITEM_COLUMN + at;
    }
  }
}

TEST(MenuPicture, CarriesTheCreditLineAsTheMenuPrintsIt) {
  for (int column = 1; column <= 80; ++column) {
    // Stays as it is for columns outside both texts, so the gap between label and name and the
    // rest of the row must be blank. The label's own space has colour 15 and so equals BLANK too.
    Cell want = BLANK;
    if (column <= static_cast<int>(CREDIT_LABEL.size())) {
      want = {static_cast<std::uint8_t>(CREDIT_LABEL[static_cast<std::size_t>(column - 1)]), 15};
    } else if (column >= CREDIT_COLUMN &&
               column < CREDIT_COLUMN + static_cast<int>(CREDIT_TEXT.size())) {
      want = {
          static_cast<std::uint8_t>(CREDIT_TEXT[static_cast<std::size_t>(column - CREDIT_COLUMN)]),
          1};
    }
    EXPECT_EQ(MENU_SCREEN.cell(CREDIT_ROW, column), want) << "column " << column;
  }
  // Rows 16 and 22 lie directly above and below the five items; 24 and 25 are the bottom of the
  // screen.
  for (const int row : {16, 22, 24, 25}) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_TRUE(is_blank(MENU_SCREEN.cell(row, column))) << "row " << row << " column " << column;
    }
  }
}

// --- The logo ---

bool is_letter_character(std::uint8_t character) {
  // In code page 437, 176 to 178 are the three shades and 219 to 223 the full and half blocks. The
  // line-drawing characters between the two ranges are refused.
  return (character >= 176 && character <= 178) || (character >= 219 && character <= 223);
}

TEST(Logo, MenuLettersAreBlueBlocksShadedInLightBlueWithinTheirRegion) {
  std::set<int> rows_used;
  for (int row = 1; row <= 15; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = MENU_SCREEN.cell(row, column);
      if (is_blank(cell)) continue;
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column) + ": " +
                   cell_text(cell));
      EXPECT_GE(column, 9);
      EXPECT_LE(column, 66);
      EXPECT_TRUE(is_letter_character(cell.character));
      if (cell.attribute == 1) {
        // Together with the check above this limits colour 1 to bytes 219 to 223, so a shade
        // character must have colour 9.
        EXPECT_GE(cell.character, 219) << "the blue bodies are full and half blocks";
      } else {
        EXPECT_EQ(cell.attribute, 9);
      }
      rows_used.insert(row);
    }
  }
  // Only rows 1 to 15 can enter the set, so a size of 15 means that none of them is empty.
  EXPECT_EQ(rows_used.size(), 15u) << "the letters fill rows 1-15";
}

TEST(Logo, SplashShowsTheMenuLettersThreeRowsLowerWithTheirTopsAbove) {
  for (int row = 1; row <= 15; ++row) {
    for (int column = 9; column <= 66; ++column) {
      const Cell letter = MENU_SCREEN.cell(row, column);
      // Menu rows 1 to 15 fall on splash rows 4 to 18.
      const Cell splash = SPLASH_SCREEN.cell(row + 3, column);
      if (!is_blank(letter)) {
        EXPECT_EQ(splash, letter) << "menu row " << row << " column " << column;
      } else {
        // Where the menu has no letter the splash may show its red outline, colour 4, but nothing
        // in another colour.
        EXPECT_TRUE(is_blank(splash) || splash.attribute == 4)
            << "splash row " << row + 3 << " column " << column << ": " << cell_text(splash);
      }
    }
  }
  // Columns and cells of the letter tops on splash row 3. They would belong to a menu row 0, which
  // does not exist, so they cannot be compared with the menu and are listed here.
  const std::array<std::pair<int, Cell>, 4> tops = {{
      {19, {219, 9}},
      {44, {219, 9}},
      {60, {222, 9}},
      {61, {219, 9}},
  }};
  for (int column = 1; column <= 80; ++column) {
    const Cell cell = SPLASH_SCREEN.cell(3, column);
    Cell want = BLANK;
    for (const auto& [top_column, top] : tops) {
      if (top_column == column) want = top;
    }
    // BLANK doubles as "no top in this column", which works because none of the listed tops is
    // blank.
    if (want == BLANK) {
      EXPECT_TRUE(is_blank(cell) || cell.attribute == 4) << "column " << column;
    } else {
      EXPECT_EQ(cell, want) << "column " << column;
    }
  }
}

TEST(Logo, OutlineIsRedShadingAndBlocksReachingEveryEdgeOfItsRegion) {
  bool on_top = false, on_bottom = false, on_left = false, on_right = false;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = SPLASH_SCREEN.cell(row, column);
      // Row 21 is left out because the tagline uses colour 4 too, for its dots and some letters.
      if (cell.attribute != 4 || row == 21) continue;
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      EXPECT_TRUE(cell.character == 176 || cell.character == 177 || cell.character == 178 ||
                  cell.character == 219)
          << cell_text(cell);
      EXPECT_TRUE(row >= 1 && row <= 20 && column >= 6 && column <= 70);
      on_top |= row == 1;
      on_bottom |= row == 20;
      on_left |= column == 6;
      on_right |= column == 70;
    }
  }
  // The bounds above only show that the outline does not leave its region; these flags show that
  // it touches all four sides, so the region is no larger than needed.
  EXPECT_TRUE(on_top && on_bottom && on_left && on_right);
}

TEST(Logo, SplashHoldsNothingElseOutsideTheLogoAndTagline) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool in_logo = row <= 20 && column >= 6 && column <= 70;
      const bool in_tagline = row == 21 && column >= 19 && column <= 61;
      // The logo's bounds are those the outline test establishes, and the tagline's are the
      // columns read by the tagline test, so a change to either area has to be made in both
      // places.
      if (!in_logo && !in_tagline) {
        EXPECT_TRUE(is_blank(SPLASH_SCREEN.cell(row, column)))
            << "row " << row << " column " << column;
      }
    }
  }
}

TEST(Logo, TaglineIsFourWordsForTheNameJoinedBySmallDots) {
  std::string text;
  std::vector<std::uint8_t> colours;
  for (int column = 19; column <= 61; ++column) {
    text += static_cast<char>(SPLASH_SCREEN.cell(21, column).character);
    colours.push_back(SPLASH_SCREEN.cell(21, column).attribute);
  }
  // Columns 19 to 61 are 43 cells. Three separators of three characters take 9 of them, which
  // leaves 34 letters for the four words.
  ASSERT_EQ(text.size(), 43u);
  // Without these two checks a shorter tagline padded with spaces would still have 43 characters.
  EXPECT_NE(text.front(), ' ');
  EXPECT_NE(text.back(), ' ');

  const std::string separator = " \xFA ";
  std::vector<std::string> words;
  std::size_t start = 0;
  // Cuts off one word for each separator found. The loop ends with the last word still uncut, as
  // no separator follows it, so that word is added afterwards.
  for (std::size_t found; (found = text.find(separator, start)) != std::string::npos;) {
    words.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  words.push_back(text.substr(start));
  // An ASSERT, since the loop below indexes words 0 to 3.
  ASSERT_EQ(words.size(), 4u) << text;
  const std::string initials = "VORN";
  for (std::size_t word = 0; word < 4; ++word) {
    ASSERT_FALSE(words[word].empty());
    EXPECT_EQ(words[word][0], initials[word]);
    // The cast is needed because isalpha is undefined for negative values, which a byte above 127
    // becomes where char is signed.
    for (const char letter : words[word])
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(letter))) << words[word];
  }

  int red_letters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto character = static_cast<std::uint8_t>(text[at]);
    if (character == ' ') continue;
    // Dots are red as well, so they are dealt with first and do not count as red letters.
    if (character == SMALL_DOT) {
      EXPECT_EQ(colours[at], 4) << "dot at column " << 19 + at;
      continue;
    }
    EXPECT_TRUE(colours[at] == 8 || colours[at] == 4) << "column " << 19 + at;
    if (colours[at] == 4) {
      ++red_letters;
      // Looking only to the left is enough, since a pair of neighbours is seen when its right
      // letter is reached. `at > 0` keeps the first letter from reading before the start.
      EXPECT_FALSE(at > 0 && colours[at - 1] == 4 && text[at - 1] != ' ')
          << "red letters stand alone";
    }
  }
  EXPECT_GE(red_letters, 1);
  EXPECT_LE(red_letters, 8);
}

// --- The composing helpers refuse faulty tables ---

TEST(PictureTables, ColourDigitsAreHexadecimalOrABlank) {
  EXPECT_EQ(colour_from_digit('0'), 0);
  EXPECT_EQ(colour_from_digit('9'), 9);
  EXPECT_EQ(colour_from_digit('B'), 11);
  EXPECT_EQ(colour_from_digit('F'), 15);
  // The same value as "F", which makes a space with "-" equal to BLANK.
  EXPECT_EQ(colour_from_digit('-'), 15);
  EXPECT_THROW(colour_from_digit('G'), std::invalid_argument);
  // Only upper-case digits are accepted.
  EXPECT_THROW(colour_from_digit('b'), std::invalid_argument);
}

TEST(PictureTables, FaultyTextsAndArtAreRefused) {
  // One canvas serves all the calls below, so what an earlier call draws decides what a later one
  // meets.
  PictureCanvas canvas;
  // A colour string one short, and one with its blank in the wrong place.
  EXPECT_THROW(canvas.put_text({1, 1, "SEX M/F", "87F-87"}), std::invalid_argument);
  // The length is right, but the "-" lies under the "M" and the space has the colour 8.
  EXPECT_THROW(canvas.put_text({1, 1, "SEX M/F", "87F8-7F"}), std::invalid_argument);
  // Text running off the screen.
  EXPECT_THROW(canvas.put_text({1, 79, "AGE", "87F"}), std::out_of_range);

  // Three cells: a full block, a dark shade and a blank. The first colour string has only two
  // digits for them, and the second gives the blank a colour.
  constexpr std::array<std::string_view, 1> glyphs = {"█▓ "};
  constexpr std::array<std::string_view, 1> short_colours = {"19"};
  constexpr std::array<std::string_view, 1> colour_under_blank = {"199"};
  constexpr std::array<std::string_view, 1> colours = {"19-"};
  EXPECT_THROW(draw_art(canvas, 1, 1, {glyphs, short_colours}), std::invalid_argument);
  EXPECT_THROW(draw_art(canvas, 1, 1, {glyphs, colour_under_blank}), std::invalid_argument);
  draw_art(canvas, 1, 1, {glyphs, colours});
  EXPECT_EQ(canvas.cells().cell(1, 2), (Cell{178, 9}));
  // This also depends on the refused calls above having written nothing to column 3, where "SEX
  // M/F" has its "X".
  EXPECT_EQ(canvas.cells().cell(1, 3), BLANK) << "a blank art cell leaves the canvas as it was";
  // Starting one column further right puts the full block on column 2, which the drawing above has
  // already filled with the dark shade, so a placement limited to blank cells must refuse it.
  EXPECT_THROW(draw_art(canvas, 1, 2, {glyphs, colours}, ArtPlacement::on_blank_cells),
               std::invalid_argument);
}

}  // namespace
}  // namespace vornapp
