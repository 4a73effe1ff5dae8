#include "forms/sweep_field.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/screen_text.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {
namespace {

// Records, at every update of the display (one at the start of each lit cell's wait), which
// cells of the swept row are lit in bright white on black.
class LightRecorder : public VirtualPlatform {
 public:
  explicit LightRecorder(int row) : row_(row) {}
  void present(const ScreenMemory& screen, CursorState cursor) override {
    VirtualPlatform::present(screen, cursor);
    std::vector<int> lit;
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      if (screen.cell(row_, column).attribute == 0x0F) lit.push_back(column);
    }
    lights.push_back(lit);
  }
  std::vector<std::vector<int>> lights;

 private:
  int row_;
};

// A row like a field box: small squares alternating light magenta and magenta.
void draw_box(Console& console, int row, int first, int last) {
  for (int column = first; column <= last; ++column) {
    console.screen_memory().set_cell(row, column,
                                     Cell{254, static_cast<std::uint8_t>(column % 2 ? 13 : 5)});
  }
}

TEST(SweepField, LightsEachCellInTurnRightThenBackAndRestoresTheRow) {
  struct Case {
    int sweep_count;
    std::vector<int> order;
  };
  const Case cases[] = {
      {0, {20}},
      {1, {20, 21, 20}},
      {3, {20, 21, 22, 23, 22, 21, 20}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    LightRecorder platform(7);
    Console console(platform);
    draw_box(console, 7, 15, 30);
    const ScreenMemory before = console.screen_memory();
    console.set_colour(2, 3);
    sweep_field(console, 7, 20, c.sweep_count, SWEEP_DELAY);
    std::vector<int> order;
    for (const auto& lit : platform.lights) {
      ASSERT_EQ(lit.size(), 1u) << "one cell lit at a time";
      order.push_back(lit[0]);
    }
    EXPECT_EQ(order, c.order) << "sweep_count " << c.sweep_count;
    EXPECT_EQ(platform.steps(), static_cast<long>(c.order.size()) * SWEEP_DELAY);
    EXPECT_EQ(console.screen_memory(), before) << "the row looks as before";
    // The colour left is the first cell's attribute on black; with nothing lit, untouched.
    EXPECT_EQ(console.attribute(), c.order.empty() ? 0x32 : 0x05);
  }
}

TEST(SweepField, TheCreditLineIsLit39TimesOverItsTwentyCells) {
  LightRecorder platform(23);
  Console console(platform);
  console.set_colour(1);
  console.set_cursor(23, 11);
  console.print_line("QuOrVaLiNtHeMbRaDoXy");
  const ScreenMemory before = console.screen_memory();
  sweep_field(console, 23, 11, 19, SWEEP_DELAY);
  ASSERT_EQ(platform.lights.size(), 39u);
  EXPECT_EQ(platform.lights.front(), std::vector<int>{11});
  EXPECT_EQ(platform.lights[19], std::vector<int>{30});
  EXPECT_EQ(platform.lights.back(), std::vector<int>{11});
  EXPECT_EQ(console.screen_memory(), before);
  EXPECT_EQ(console.attribute(), 0x01);
  EXPECT_EQ(console.cursor_row(), 24);  // the line end after the last print
}

TEST(SweepField, NoDelayRestoresEachCellAtOnce) {
  VirtualPlatform platform;
  Console console(platform);
  draw_box(console, 4, 17, 34);
  const ScreenMemory before = console.screen_memory();
  sweep_field(console, 4, 17, 17, 0);
  EXPECT_EQ(platform.steps(), 0);
  EXPECT_EQ(platform.presents, 0);
  EXPECT_EQ(console.screen_memory(), before);
  EXPECT_EQ(console.attribute(), 0x0D);
}

}  // namespace
}  // namespace vornapp::testing
