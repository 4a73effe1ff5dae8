// Prints one of the built-in pictures to the terminal, cell for cell, in its colours:
//   show_picture splash|menu|courier|site

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "screen/pictures/pictures.h"

namespace {

using vornapp::ScreenImage;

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

// PC colours 0-7 as ANSI colour numbers: the PC counts blue as bit 0, ANSI counts red.
constexpr std::array<int, 8> PC_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// SGR for a PC attribute byte: foreground 0-15, background 0-7, blink.
std::string sgr(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string out = "\x1b[0;";
  out += std::to_string((foreground < 8 ? 30 : 90) +
                        PC_TO_ANSI[static_cast<std::size_t>(foreground & 7)]);
  out += ';';
  out += std::to_string(40 + PC_TO_ANSI[static_cast<std::size_t>(background)]);
  if (attribute & 0x80) out += ";5";
  out += 'm';
  return out;
}

std::string render(const ScreenImage& picture) {
  std::string out;
  for (int row = 1; row <= picture.height(); ++row) {
    int last_attribute = -1;
    for (int column = 1; column <= picture.width(); ++column) {
      const vornapp::Cell cell = picture.cell(row, column);
      if (cell.attribute != last_attribute) {
        out += sgr(cell.attribute);
        last_attribute = cell.attribute;
      }
      append_utf8(out, vornapp::CP437_TO_UNICODE[cell.character]);
    }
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
  std::fputs("usage: show_picture splash|menu|courier|site\n", stderr);
  return 2;
}
