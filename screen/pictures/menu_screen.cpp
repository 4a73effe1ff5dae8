// The main menu: the logo, the five items in their brackets and the credit line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screen/pictures/art_layer.h"
#include "screen/pictures/logo_letters.h"
#include "screen/pictures/menu_texts.h"
#include "screen/pictures/picture_canvas.h"
#include "screen/pictures/pictures.h"

namespace vornapp {
namespace {

constexpr int LETTERS_TOP_ROW = 1;

// Item texts stand between "[" at column 26 and "]" at column 56.
constexpr int ITEM_OPEN_COLUMN = 26;
constexpr int ITEM_CLOSE_COLUMN = 56;
constexpr std::uint8_t ITEM_BRACKET_COLOUR = 15;

// Each item's colours, a digit a character, in the order of MENU_ITEMS.
constexpr std::array<std::string_view, MENU_ITEMS.size()> MENU_ITEM_COLOURS = {
    "19B191199BBB-BBBBBBB991191B91", "19B1199BB-BBBB-BBBBBBB9911B91",
    "19B1199BBB-BBBB-BBBBBBB991191", "19B19B19B19BB-BBB911B91B91B91",
    "19B19B191199BBB-9911B91B91B91",
};

constexpr std::array<PictureText, 2> CREDIT_LINE = {{
    {CREDIT_ROW, CREDIT_LABEL_COLUMN, CREDIT_LABEL, "FFFFF-FFF"},
    {CREDIT_ROW, CREDIT_COLUMN, CREDIT_TEXT, "11111111111111111111"},
}};

constexpr ScreenMemory draw_menu() {
  PictureCanvas canvas;
  draw_art(canvas, LETTERS_TOP_ROW, LOGO_LEFT_COLUMN, LOGO_LETTERS);
  for (std::size_t index = 0; index < MENU_ITEMS.size(); ++index) {
    const int row = FIRST_ITEM_ROW + static_cast<int>(index);
    canvas.put(row, ITEM_OPEN_COLUMN, '[', ITEM_BRACKET_COLOUR);
    canvas.put_text(PictureText{row, ITEM_COLUMN, MENU_ITEMS[index], MENU_ITEM_COLOURS[index]});
    canvas.put(row, ITEM_CLOSE_COLUMN, ']', ITEM_BRACKET_COLOUR);
  }
  for (const PictureText& text : CREDIT_LINE) canvas.put_text(text);
  return canvas.cells();
}

}  // namespace

constinit const ScreenImage MENU_SCREEN = make_screen_image(draw_menu());

}  // namespace vornapp
