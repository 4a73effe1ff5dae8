// Prints, as JSON, the screens the program means to show on the way through the courier
// form, for the browser test to compare xterm.js's cells with: the title picture, the menu
// with its first and with its second item lit, and the courier form before each field's answer and
// after the last, with the answers given on standard input (UTF-8, one a line) typed in. Each cell
// is [Unicode character, PC foreground, PC background, blink].
//
//   expected_screens < answers.txt
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "forms/form_fields.h"
#include "platform/cp437.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/form_screen.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/screen_match.h"

namespace {

using vornapp::ScreenMemory;

// A UTF-8 line as code page 437; none if a character is not in the code page.
std::optional<std::string> to_cp437(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1   ? lead
                          : length == 2 ? lead & 0x1Fu
                          : length == 3 ? lead & 0x0Fu
                                        : lead & 0x07u;
    for (std::size_t more = 1; more < length && at + more < text.size(); ++more) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + more]) & 0x3Fu);
    }
    at += length;
    const std::optional<std::uint8_t> byte = vornapp::unicode_to_cp437(code_point);
    if (!byte) return std::nullopt;
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

std::string json_of(const ScreenMemory& screen) {
  std::string out = "[";
  for (int row = 1; row <= vornapp::SCREEN_ROWS; ++row) {
    out += row == 1 ? "[" : ",\n[";
    for (int column = 1; column <= vornapp::SCREEN_COLUMNS; ++column) {
      const vornapp::Cell cell = screen.cell(row, column);
      if (column > 1) out += ',';
      out += '[' + std::to_string(vornapp::CP437_TO_UNICODE[cell.character]) + ',' +
             std::to_string(cell.attribute & 0x0F) + ',' +
             std::to_string((cell.attribute >> 4) & 0x07) + ',' +
             std::to_string((cell.attribute & 0x80) ? 1 : 0) + ']';
    }
    out += ']';
  }
  return out + "]";
}

}  // namespace

int main() {
  std::vector<std::string> answers;
  for (std::string line; std::getline(std::cin, line);) {
    const std::optional<std::string> bytes = to_cp437(line);
    if (!bytes) {
      std::fprintf(stderr, "expected_screens: an answer outside code page 437: %s\n", line.c_str());
      return 1;
    }
    answers.push_back(*bytes);
  }
  if (answers.size() != vornapp::COURIER_FIELDS.size()) {
    std::fprintf(stderr, "expected_screens: %zu answers for %zu fields\n", answers.size(),
                 vornapp::COURIER_FIELDS.size());
    return 1;
  }
  vornapp::e2e::FormScreen form(vornapp::COURIER_SCREEN, /*ticks=*/false);
  std::string out = "{\"splash\":" + json_of(vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN)) +
                    ",\n\"menu\":[" + json_of(vornapp::e2e::menu_with_highlight(1)) + ",\n" +
                    json_of(vornapp::e2e::menu_with_highlight(2)) + "],\n\"fields\":[";
  for (std::size_t at = 0; at < vornapp::COURIER_FIELDS.size(); ++at) {
    const vornapp::FieldSpec& field = vornapp::COURIER_FIELDS[at];
    out += (at ? ",[" : "[") + std::to_string(field.row) + ',' + std::to_string(field.column) + ']';
  }
  out += "],\n\"courier\":[" + json_of(form.expected());
  for (std::size_t at = 0; at < answers.size(); ++at) {
    form.answer(vornapp::COURIER_FIELDS[at], answers[at]);
    out += ",\n" + json_of(form.expected());
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
