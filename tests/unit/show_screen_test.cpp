#include "screen/show_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/screen_image.h"
#include "tests/support/screen_text.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {
namespace {

// A picture record of any size: the header, then cells 'A', 'B', ... in colours 1, 2, ...
std::vector<std::uint8_t> picture(std::uint16_t width, std::uint16_t height, std::uint16_t length) {
  std::vector<std::uint8_t> record = {
      static_cast<std::uint8_t>(width & 0xFF),  static_cast<std::uint8_t>(width >> 8),
      static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8),
      static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
  for (int cell = 0; cell < width * height; ++cell) {
    record.push_back(static_cast<std::uint8_t>('A' + cell % 26));
    record.push_back(static_cast<std::uint8_t>(1 + cell % 15));
  }
  return record;
}

class ShowScreenTest : public ::testing::Test {
 protected:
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
  show_screen(console, record.data() + 6, ScreenMemory::offset_of(25, 1));
  EXPECT_EQ(console.screen_memory().cell(25, 1), (Cell{'A', 1}));
  EXPECT_EQ(console.screen_memory().cell(24, 80), before.cell(24, 80));
}

TEST_F(ShowScreenTest, OtherVideoModesWriteUnsupportedVideoModeAndDrawNothing) {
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

}  // namespace
}  // namespace vornapp::testing
