/*
 * Builds picture records in memory, draws them through a Console on a virtual platform, and
 * compares the screen with the record's own bytes. A record opens with a six-byte header, but the
 * tests pass a pointer just past it, so show_screen has to look back from there for the size and
 * length. The video mode lives in the platform and is changed between calls to switch from drawing
 * to refusal. A refused picture stays pending until a later wait finds a mode that can show it, so
 * the order of mode change, draw and wait matters.
 */
#include "screen/show_screen.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "screen/screen_image.h"
#include "tests/support/screen_text.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {
namespace {

// A picture record of any size: the header, then cells 'A', 'B', ... in colours 1, 2, ...
std::vector<std::uint8_t> picture(std::uint16_t width, std::uint16_t height, std::uint16_t length) {
  // Three 16-bit numbers, low byte first: a width of 80 becomes the bytes 0x50, 0x00. The length
  // is stored as given, not derived from the cells, so a test can claim length 0 for a record that
  // still holds 2000 cells.
  std::vector<std::uint8_t> record = {
      static_cast<std::uint8_t>(width & 0xFF),  static_cast<std::uint8_t>(width >> 8),
      static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8),
      static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
  // The cycles of 26 and 15 coincide again only after 390 cells, so a picture shifted by one
  // column or one row of 80 does not match by accident.
  for (int cell = 0; cell < width * height; ++cell) {
    record.push_back(static_cast<std::uint8_t>('A' + cell % 26));
    record.push_back(static_cast<std::uint8_t>(1 + cell % 15));
  }
  return record;
}

class ShowScreenTest : public ::testing::Test {
 protected:
  // Declared before the console, which is constructed from it.
  VirtualPlatform platform;
  Console console{platform};
};

TEST_F(ShowScreenTest, AFullPictureFillsTheScreenAndLeavesCursorAndColour) {
  for (const std::uint8_t mode : {std::uint8_t{3}, std::uint8_t{7}, std::uint8_t{2}}) {
    platform.mode = mode;
    const std::vector<std::uint8_t> record = picture(80, 25, 4000);
    console.set_cursor(12, 34);
    console.set_colour(11, 1);
    show_screen(console, record.data() + 6, 0);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        // A picture 80 wide is laid out like the screen, so one offset serves both: row 2, column
        // 1 is screen offset 160 and record index 166.
        const std::size_t at = 6 + ScreenMemory::offset_of(row, column);
        ASSERT_EQ(console.screen_memory().cell(row, column), (Cell{record[at], record[at + 1]}));
        ASSERT_EQ(console.read_character(row, column), record[at]);
      }
    }
    EXPECT_EQ(console.cursor_row(), 12);
    EXPECT_EQ(console.cursor_column(), 34);
    EXPECT_EQ(console.attribute(), 0x1B);
  }
}

TEST_F(ShowScreenTest, RowsOfANarrowPictureStart160BytesApart) {
  const std::vector<std::uint8_t> record = picture(3, 2, 12);
  // Row 5, column 10 is offset 4 * 160 + 9 * 2 = 658. The second picture row must land at 818,
  // directly below, and not at 664, where the first one ended.
  show_screen(console, record.data() + 6, ScreenMemory::offset_of(5, 10));
  EXPECT_EQ(row_text(console.screen_memory(), 5, 9, 13), " ABC ");
  EXPECT_EQ(row_text(console.screen_memory(), 6, 9, 13), " DEF ");
  EXPECT_EQ(row_text(console.screen_memory(), 7, 9, 13), "     ");
}

TEST_F(ShowScreenTest, NothingIsDrawnForLengthZeroOrAPictureOffThePage) {
  const ScreenMemory before = console.screen_memory();
  show_screen(console, picture(80, 25, 0).data() + 6, 0);
  EXPECT_EQ(console.screen_memory(), before);
  // Cells that would fall past the page are not stored.
  const std::vector<std::uint8_t> record = picture(80, 25, 4000);
  // Row 25 starts at byte 3840 of the page's 4000, so the picture's first 80 cells fit and the
  // other 1920 are dropped.
  show_screen(console, record.data() + 6, ScreenMemory::offset_of(25, 1));
  EXPECT_EQ(console.screen_memory().cell(25, 1), (Cell{'A', 1}));
  EXPECT_EQ(console.screen_memory().cell(24, 80), before.cell(24, 80));
}

TEST_F(ShowScreenTest, OtherVideoModesWriteUnsupportedVideoModeAndDrawNothing) {
  // 0x83 is mode 3 with the top bit set, and it counts as a different mode.
  for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{0x83}, std::uint8_t{4}}) {
    VirtualPlatform display;
    display.mode = mode;
    Console on_display(display);
    on_display.set_cursor(3, 5);
    const ScreenMemory before = on_display.screen_memory();
    show_screen(on_display, picture(80, 25, 4000).data() + 6, 0);
    EXPECT_EQ(row_text(on_display.screen_memory(), 3, 5, 26), "Unsupported Video Mode");
    EXPECT_EQ(on_display.cursor_row(), 4);
    EXPECT_EQ(on_display.screen_memory().cell(1, 1), before.cell(1, 1));
  }
  platform.mode = 1;
  platform.output_is_display = false;
  show_screen(console, picture(80, 25, 4000).data() + 6, 0);
  show_screen(console, picture(80, 25, 4000).data() + 6, 0);
  EXPECT_EQ(platform.standard_output, "Unsupported Video Mode\r\nUnsupported Video Mode\r\n");
}

// A picture refused while the display could not show it goes in once the display can (a
// terminal's window grown to 80 x 25), under what has been printed since; the message goes.
TEST_F(ShowScreenTest, ARefusedPictureGoesInUnderLaterPrintsOnceTheModeShowsIt) {
  const std::vector<std::uint8_t> record = picture(80, 25, 4000);
  ScreenMemory shown;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::size_t at = 6 + ScreenMemory::offset_of(row, column);
      shown.set_cell(row, column, Cell{record[at], record[at + 1]});
    }
  }
  platform.mode = VIDEO_MODE_TOO_SMALL;
  show_screen(console, record.data() + 6, 0);
  console.set_cursor(23, 5);
  console.set_colour(13);
  console.print_line("Enter!");
  console.wait_steps(1);
  EXPECT_EQ(row_text(console.screen_memory(), 1, 1, 22), "Unsupported Video Mode");
  EXPECT_EQ(console.screen_memory().cell(2, 1), Cell{});

  platform.mode = VIDEO_MODE_COLOUR_80X25;
  console.wait_steps(1);
  const std::string_view printed = "Enter!";
  // The text was printed in colour 13 at columns 5 to 10 after the refusal, so it has to lie on
  // top of the picture.
  for (std::size_t at = 0; at < printed.size(); ++at) {
    shown.set_cell(23, 5 + static_cast<int>(at),
                   Cell{static_cast<std::uint8_t>(printed[at]), 0x0D});
  }
  EXPECT_EQ(console.screen_memory(), shown);
  EXPECT_EQ(platform.presented, shown);

  // Once a picture has been stored, an earlier refused one is gone.
  platform.mode = VIDEO_MODE_TOO_SMALL;
  show_screen(console, record.data() + 6, 0);
  platform.mode = VIDEO_MODE_COLOUR_80X25;
  show_screen(console, record.data() + 6, ScreenMemory::offset_of(2, 1));
  const ScreenMemory stored = console.screen_memory();
  // Were the refused picture still pending, this wait would draw it from row 1 over the one stored
  // from row 2, and each row would change.
  console.wait_steps(1);
  EXPECT_EQ(console.screen_memory(), stored);
}

}  // namespace
}  // namespace vornapp::testing
