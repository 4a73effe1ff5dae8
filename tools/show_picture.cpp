// Prints one of the built-in pictures to the terminal, cell for cell, in its colours:
//   show_picture splash|menu|courier|site

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cp437_utf8.h"
#include "platform/terminal/text_style.h"
#include "screen/pictures/pictures.h"

namespace {

using vornapp::ScreenImage;

// Points at a picture defined elsewhere and does not own it.
struct NamedPicture {
  std::string_view name;
  const ScreenImage* picture;
};
constexpr std::array<NamedPicture, 4> PICTURES = {{
    {"splash", &vornapp::SPLASH_SCREEN},
    {"menu", &vornapp::MENU_SCREEN},
    {"courier", &vornapp::COURIER_SCREEN},
    {"site", &vornapp::SITE_SCREEN},
}};

// SGR for a PC attribute byte: foreground 0-15, background 0-7, blink.
std::string sgr(std::uint8_t attribute) {
  // The leading 0 clears what the previous sequence set, so a blink does not carry over into a
  // cell without it. Attribute 0x9E takes foreground entry 14, background entry 1 and, from its
  // top bit, ";5".
  std::string out = "\x1b[0;";
  out += std::to_string(vornapp::PC_FOREGROUND_SGR[attribute & 0x0Fu]);
  out += ';';
  out += std::to_string(vornapp::PC_BACKGROUND_SGR[(attribute >> 4) & 0x07u]);
  if (attribute & 0x80) out += ";5";
  out += 'm';
  return out;
}

// Rows and columns count from 1. A colour sequence goes out only where the attribute changes along
// a row.
std::string render(const ScreenImage& picture) {
  std::string out;
  for (int row = 1; row <= picture.height(); ++row) {
    // No attribute byte equals -1, so a row's first cell sets its colours even after the reset
    // that ended the row above.
    int last_attribute = -1;
    for (int column = 1; column <= picture.width(); ++column) {
      const vornapp::Cell cell = picture.cell(row, column);
      if (cell.attribute != last_attribute) {
        out += sgr(cell.attribute);
        last_attribute = cell.attribute;
      }
      out += vornapp::CP437_TO_UTF8[cell.character].view();
    }
    // Reset before the newline, or the last background could run on past the picture's edge.
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    for (const NamedPicture& named : PICTURES) {
      if (named.name == argv[1]) {
        const std::string text = render(*named.picture);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
      }
    }
  }
  // Reached on a wrong number of arguments as well as on an unknown name.
  std::fputs("usage: show_picture splash|menu|courier|site\n", stderr);
  return 2;
}
