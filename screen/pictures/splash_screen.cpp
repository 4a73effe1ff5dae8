// The title picture: the logo in a slanted red frame that runs around and between the
// letters, over the tagline of the words the group's name stands for.

#include <array>
#include <string_view>

#include "screen/pictures/art_layer.h"
#include "screen/pictures/logo_letters.h"
#include "screen/pictures/picture_canvas.h"
#include "screen/pictures/pictures.h"

namespace vornapp {
namespace {

// The first three rows are left free for the frame's top and the letter tops. Both are placed by
// their own fixed numbers, so moving the letters means moving LETTER_TOPS_ROW and the outline with
// them.
constexpr int LETTERS_TOP_ROW = 4;

// The tops of the V, the R and the N, one row above the letters, from column 19.
constexpr std::array<std::string_view, 1> LETTER_TOP_GLYPHS = {
    "█                        █               ▐█",
};
// Digits at offsets 0, 25, 41 and 42 land on columns 19, 44, 60 and 61 once the art is placed from
// column 19.
constexpr std::array<std::string_view, 1> LETTER_TOP_COLOURS = {
    "9------------------------9---------------99",
};
// An ArtLayer holds only spans, so the arrays behind it must outlive it; at namespace scope they
// do.
constexpr ArtLayer LETTER_TOPS{LETTER_TOP_GLYPHS, LETTER_TOP_COLOURS};
constexpr int LETTER_TOPS_ROW = 3;
constexpr int LETTER_TOPS_COLUMN = 19;

// The frame, rows 1-20 and columns 6-70. Its blank middle is where the letters go; it may
// touch them but never cover them.
constexpr std::array<std::string_view, 20> OUTLINE_GLYPHS = {
    "            ░▒░                      ░▒░             ░▒▒░        ",
    "        █▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓█",
    "        ▓              ▓          ▓            ▓                ▓",
    "        ▓              ▒          ▒            ▒               ▓ ",
    "       ▓                                       ░               ▓ ",
    "       ▓                                                      ▓  ",
    "      ▓                                                       ▓  ",
    "      ▓                                                       ▓  ",
    "      ▓                                                      ▓   ",
    "     ▓                                                       ▓   ",
    "     ▓                                                      ▓    ",
    "    ▓                                                       ▓    ",
    "    ▓                                                       ▓    ",
    "    ▓           ░                                          ▓     ",
    "   ▓            ░                                          ▓     ",
    "   ▓           ▒                                          ▓      ",
    "  ▓            ▒                                          ▓      ",
    "  ▓            ▓                                          ▓      ",
    "  ▓            ▓                         ▒               ▓       ",
    "▓▓█▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓█       ",
};
// One byte stands for one cell here, while a block glyph takes three bytes of UTF-8, so draw_art
// takes the row width from this layer. Trailing "-" must stay: every row needs all 65 digits, and
// a digit without a glyph, or a glyph without a digit, throws.
constexpr std::array<std::string_view, 20> OUTLINE_COLOURS = {
    "------------444----------------------444-------------4444--------",
    "--------444444444444444444444444444444444444444444444444444444444",
    "--------4--------------4----------4------------4----------------4",
    "--------4--------------4----------4------------4---------------4-",
    "-------4---------------------------------------4---------------4-",
    "-------4------------------------------------------------------4--",
    "------4-------------------------------------------------------4--",
    "------4-------------------------------------------------------4--",
    "------4------------------------------------------------------4---",
    "-----4-------------------------------------------------------4---",
    "-----4------------------------------------------------------4----",
    "----4-------------------------------------------------------4----",
    "----4-------------------------------------------------------4----",
    "----4-----------4------------------------------------------4-----",
    "---4------------4------------------------------------------4-----",
    "---4-----------4------------------------------------------4------",
    "--4------------4------------------------------------------4------",
    "--4------------4------------------------------------------4------",
    "--4------------4-------------------------4---------------4-------",
    "4444444444444444444444444444444444444444444444444444444444-------",
};
constexpr ArtLayer OUTLINE{OUTLINE_GLYPHS, OUTLINE_COLOURS};
constexpr int OUTLINE_TOP_ROW = 1;
// Offset 0 of a row is column 6, so the last of its 65 cells is column 70. On row 3 the strokes at
// offsets 8, 23, 34, 47 and 64 fall on columns 14, 29, 40, 53 and 70, clear of the letter tops.
constexpr int OUTLINE_LEFT_COLUMN = 6;

// Centred on row 21: dark grey letters, the initials and the dots between the words in red.
constexpr PictureText TAGLINE{21, 19, "Visionary \xFA Operators \xFA Relaying \xFA Networks",
                              "488888888-4-488888888-4-48888888-4-48888888"};

constexpr ScreenMemory draw_splash() {
  PictureCanvas canvas;
  draw_art(canvas, LETTERS_TOP_ROW, LOGO_LEFT_COLUMN, LOGO_LETTERS);
  draw_art(canvas, LETTER_TOPS_ROW, LETTER_TOPS_COLUMN, LETTER_TOPS);
  // The outline has to come after both letter layers, because on_blank_cells tests only what is
  // already drawn. Drawn first, it would pass the test and the letters would then overwrite it
  // without an error.
  draw_art(canvas, OUTLINE_TOP_ROW, OUTLINE_LEFT_COLUMN, OUTLINE, ArtPlacement::on_blank_cells);
  // put_text has no blank-cell test, but row 21 is just below the outline's last row. The 43
  // characters, each dot being a single byte, fill columns 19 to 61.
  canvas.put_text(TAGLINE);
  return canvas.cells();
}

}  // namespace

// constinit forces the drawing to run in the compiler, where a throw from draw_art or put_text is
// a build error, so a mismatched table cannot reach a running program. The extern declaration in
// pictures.h gives this const object external linkage.
constinit const ScreenImage SPLASH_SCREEN = make_screen_image(draw_splash());

}  // namespace vornapp
