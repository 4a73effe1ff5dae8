// The renderer speaking ANSI-BBS to a code page 437 terminal: the same renderer with another
// character encoder and colour writer. Each cell goes as its one code page 437 byte, bright
// foregrounds as bold with 30-37, and nothing a PC ANSI terminal does not know.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_dialect.h"
#include "screen/pictures/pictures.h"

namespace vornapp {
namespace {

constexpr TerminalSize STANDARD{25, 80};

struct Primed {
  explicit Primed(const ScreenMemory& screen) { (void)next(screen); }
  std::string next(const ScreenMemory& screen) {
    return renderer.render(screen, CursorState{}, STANDARD, VIDEO_MODE_COLOUR_80X25);
  }
  Renderer renderer{TerminalDialect::ansi_bbs()};
};

TEST(AnsiBbsRenderer, OneBytePerCellAndBrightForegroundsAsBold) {
  struct Case {
    const char* name;
    Cell cell;
    std::string_view sent;  // after the cursor move to row 2, column 2
  };
  constexpr Case CASES[] = {
      {"a shade in light grey", {176, 0x07}, "\xB0"},
      {"a full block in bright white on blue", {219, 0x1F}, "\x1b[1;44m\xDB"},
      {"the tick in light cyan", {251, 0x0B}, "\x1b[1;36m\xFB"},
      {"dark grey on black", {'x', 0x08}, "\x1b[1;30mx"},
      {"blue, bold dropped from a bright pen", {'x', 0x01}, "\x1b[34mx"},
      {"blinking red on brown", {'x', 0xE4}, "\x1b[5;31;43mx"},
      {"a face, which as byte 1 would act", {1, 0x07}, "o"},
      {"the bullet", {7, 0x07}, "\xF9"},
      {"the house, DEL as a byte", {0x7F, 0x07}, "^"},
  };
  for (const Case& test : CASES) {
    SCOPED_TRACE(test.name);
    ScreenMemory screen;
    screen.fill(Cell{'.', 0x07});
    Primed primed(screen);
    screen.set_cell(2, 2, test.cell);
    EXPECT_EQ(primed.next(screen), "\x1b[2;2H" + std::string(test.sent));
  }
  // Dropping bold resets the pen first, then names what stays.
  ScreenMemory screen;
  screen.fill(Cell{'.', 0x1F});
  Primed primed(screen);
  screen.set_cell(2, 2, Cell{'x', 0x17});
  EXPECT_EQ(primed.next(screen), "\x1b[2;2H\x1b[0;37;44mx");
}

// What a PC ANSI terminal knows: CSI sequences ending in H, J or m (SGR 0, 1, 4, 5, 7, 30-37,
// 40-47), the cursor's visibility (private mode 25), and code page 437 text. No other escape,
// no 90-97 or 100-107, no synchronized output, no byte that would act as a control.
std::string check_ansi_bbs(std::string_view bytes, std::string& text) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte != 0x1B) {
      if (byte < 0x20 || byte == 0x7F) return "control byte " + std::to_string(byte);
      text += static_cast<char>(byte);
      ++at;
      continue;
    }
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') return "an escape that is not CSI";
    std::size_t end = at + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end >= bytes.size()) return "an unfinished CSI";
    const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    const char final_byte = bytes[end];
    if (parameters.starts_with('?')) {
      if (parameters != "?25" || (final_byte != 'h' && final_byte != 'l')) {
        return "private mode " + std::string(parameters) + final_byte;
      }
    } else if (final_byte == 'm') {
      std::size_t from = 0;
      while (from <= parameters.size()) {
        const std::size_t to = std::min(parameters.find(';', from), parameters.size());
        const int value =
            to == from ? 0 : std::stoi(std::string(parameters.substr(from, to - from)));
        const bool known = value == 0 || value == 1 || value == 4 || value == 5 || value == 7 ||
                           (value >= 30 && value <= 37) || (value >= 40 && value <= 47);
        if (!known) return "SGR " + std::to_string(value);
        from = to + 1;
      }
    } else if (final_byte != 'H' && final_byte != 'J') {
      return std::string("CSI ") + std::string(parameters) + final_byte;
    }
    at = end + 1;
  }
  return "";
}

TEST(AnsiBbsRenderer, EveryPictureGoesAsItsCodePage437BytesInAnsiBbs) {
  constexpr std::array<const ScreenImage*, 4> PICTURES = {&SPLASH_SCREEN, &MENU_SCREEN,
                                                          &COURIER_SCREEN, &SITE_SCREEN};
  Renderer renderer{TerminalDialect::ansi_bbs()};
  for (const ScreenImage* picture : PICTURES) {
    const ScreenMemory screen = screen_of(*picture);
    renderer.invalidate();
    std::string text;
    const std::string whole =
        renderer.render(screen, CursorState{1, 1, true}, STANDARD, VIDEO_MODE_COLOUR_80X25);
    EXPECT_EQ(check_ansi_bbs(whole, text), "");
    // A whole repaint sends every cell in order: the text is the picture's bytes, one each.
    std::string cells;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
      for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        const std::uint8_t character = picture->cell(row, column).character;
        cells += static_cast<char>(character == 0 ? ' ' : character);
      }
    }
    EXPECT_EQ(text, cells);
    // A change from the last picture, and the monochrome adapter, keep to the same.
    for (const ScreenImage* next : PICTURES) {
      std::string ignored;
      EXPECT_EQ(check_ansi_bbs(renderer.render(screen_of(*next), CursorState{}, STANDARD,
                                               VIDEO_MODE_MONOCHROME_80X25),
                               ignored),
                "");
    }
  }
}

}  // namespace
}  // namespace vornapp
