#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "platform/cp437.h"
#include "platform/utf8.h"
#include "screen/pictures/colour_string.h"
#include "screen/pictures/picture_canvas.h"

namespace vornapp {

// Hand-drawn art held as two layers of text rows of equal width. In the glyph layer each
// character is written as the Unicode glyph of its code page 437 byte (so the source shows
// the art as it appears), and a space is a transparent cell. In the colour layer each cell
// has its colour digit, and "-" under every transparent cell.
struct ArtLayer {
  std::span<const std::string_view> glyphs;
  std::span<const std::string_view> colours;
};

// Decodes the UTF-8 code point that starts at `at` and moves `at` past it.
constexpr char32_t next_code_point(std::string_view text, std::size_t& at) {
  const Utf8Decoded decoded = decode_utf8(text.substr(at));
  if (decoded.kind == Utf8Decoded::Kind::incomplete) {
    throw std::invalid_argument("art row ends inside a character");
  }
  if (decoded.kind == Utf8Decoded::Kind::invalid || decoded.code_point >= 0x10000) {
    throw std::invalid_argument("art glyph outside the code page");
  }
  at += decoded.length;
  return decoded.code_point;
}

// Whether art may cover what the canvas already shows, or must fall on blank cells only.
enum class ArtPlacement { over_anything, on_blank_cells };

// Puts the art's opaque cells on the canvas with its top-left cell at (`top`, `left`).
constexpr void draw_art(PictureCanvas& canvas, int top, int left, const ArtLayer& art,
                        ArtPlacement placement = ArtPlacement::over_anything) {
  if (art.glyphs.size() != art.colours.size()) {
    throw std::invalid_argument("art layers differ in height");
  }
  for (std::size_t row = 0; row < art.glyphs.size(); ++row) {
    const std::string_view glyphs = art.glyphs[row];
    const std::string_view colours = art.colours[row];
    if (colours.size() != art.colours[0].size()) {
      throw std::invalid_argument("art rows differ in width");
    }
    std::size_t at = 0;
    for (std::size_t cell = 0; cell < colours.size(); ++cell) {
      const std::optional<std::uint8_t> character = unicode_to_cp437(next_code_point(glyphs, at));
      if (!character) throw std::invalid_argument("art glyph outside the code page");
      const bool transparent = *character == ' ';
      if (transparent != (colours[cell] == BLANK_DIGIT)) {
        throw std::invalid_argument("colour layer does not match the glyph layer");
      }
      if (transparent) continue;
      const int on_row = top + static_cast<int>(row);
      const int on_column = left + static_cast<int>(cell);
      if (placement == ArtPlacement::on_blank_cells &&
          canvas.cells().cell(on_row, on_column) != Cell{' ', BLANK_COLOUR}) {
        throw std::invalid_argument("art covers a cell already drawn");
      }
      canvas.put(on_row, on_column, *character, colour_from_digit(colours[cell]));
    }
    if (at != glyphs.size()) throw std::invalid_argument("glyph row wider than its colour row");
  }
}

}  // namespace vornapp
