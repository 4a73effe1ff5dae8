// The main menu: the logo, the five items in their brackets and the credit line.

#include <array>
#include <cstdint>

#include "screen/pictures/art_layer.h"
#include "screen/pictures/logo_letters.h"
#include "screen/pictures/picture_canvas.h"
#include "screen/pictures/pictures.h"

namespace vornapp {
namespace {

constexpr int LETTERS_TOP_ROW = 1;

// Item texts between "[" at column 26 and "]" at column 56; the dots are byte 250.
constexpr int ITEM_OPEN_COLUMN = 26;
constexpr int ITEM_CLOSE_COLUMN = 56;
constexpr std::uint8_t ITEM_BRACKET_COLOUR = 15;

constexpr std::array<PictureText, 5> MENU_ITEM_TEXTS = {{
    {17, 27,
     "\xFA\xFA\xFA\xFA\xFA"
     "Courier Application"
     "\xFA\xFA\xFA\xFA\xFA",
     "19B191199BBB-BBBBBBB991191B91"},
    {18, 27,
     "\xFA\xFA\xFA"
     "Distro Site Application"
     "\xFA\xFA\xFA",
     "19B1199BB-BBBB-BBBBBBB9911B91"},
    {19, 27,
     "\xFA\xFA\xFA"
     "Support Site Application"
     "\xFA\xFA",
     "19B1199BBB-BBBB-BBBBBBB991191"},
    {20, 27,
     "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA"
     "VORN Rules"
     "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA",
     "19B19B19B19BB-BBB911B91B91B91"},
    {21, 27,
     "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA"
     "Members Info"
     "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA",
     "19B19B191199BBB-9911B91B91B91"},
}};

constexpr std::array<PictureText, 2> CREDIT_LINE = {{
    {23, 1, "Codez By:", "FFFFF-FFF"},
    {23, 11, "QuOrVaLiNtHeMbRaDoXy", "11111111111111111111"},
}};

constexpr ScreenMemory draw_menu() {
  PictureCanvas canvas;
  draw_art(canvas, LETTERS_TOP_ROW, LOGO_LEFT_COLUMN, LOGO_LETTERS);
  for (const PictureText& item : MENU_ITEM_TEXTS) {
    canvas.put(item.row, ITEM_OPEN_COLUMN, '[', ITEM_BRACKET_COLOUR);
    canvas.put_text(item);
    canvas.put(item.row, ITEM_CLOSE_COLUMN, ']', ITEM_BRACKET_COLOUR);
  }
  for (const PictureText& text : CREDIT_LINE) canvas.put_text(text);
  return canvas.cells();
}

}  // namespace

constinit const ScreenImage MENU_SCREEN = make_screen_image(draw_menu());

}  // namespace vornapp
