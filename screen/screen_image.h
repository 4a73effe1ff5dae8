#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/screen_memory.h"

namespace vornapp {

inline constexpr std::size_t SCREEN_IMAGE_HEADER_BYTES = 6;

// A full-screen picture as one contiguous record: three little-endian 16-bit words
// (width, height, length), then `length` bytes of cells, row by row. A picture is handed
// around as the address of its first cell; the header is read from the 6 bytes before it.
struct ScreenImage {
  std::array<std::uint8_t, SCREEN_IMAGE_HEADER_BYTES + SCREEN_BYTES> bytes{};

  constexpr const std::uint8_t* first_cell() const {
    return bytes.data() + SCREEN_IMAGE_HEADER_BYTES;
  }
  constexpr std::uint16_t width() const { return word_at(0); }
  constexpr std::uint16_t height() const { return word_at(2); }
  constexpr std::uint16_t length() const { return word_at(4); }
  // Rows 1-25, columns 1-80.
  constexpr Cell cell(int row, int column) const {
    const std::size_t at = SCREEN_IMAGE_HEADER_BYTES + ScreenMemory::offset_of(row, column);
    return Cell{bytes[at], bytes[at + 1]};
  }

 private:
  constexpr std::uint16_t word_at(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
};

// An 80 x 25 picture record holding `cells`, row by row.
constexpr ScreenImage make_screen_image(const ScreenMemory& cells) {
  ScreenImage image;
  constexpr std::uint16_t header[3] = {SCREEN_COLUMNS, SCREEN_ROWS, SCREEN_BYTES};
  for (std::size_t word = 0; word < 3; ++word) {
    image.bytes[2 * word] = static_cast<std::uint8_t>(header[word] & 0xFF);
    image.bytes[2 * word + 1] = static_cast<std::uint8_t>(header[word] >> 8);
  }
  for (std::size_t at = 0; at < SCREEN_BYTES; ++at) {
    image.bytes[SCREEN_IMAGE_HEADER_BYTES + at] = cells.bytes()[at];
  }
  return image;
}

// The cells of a picture record as screen memory: the screen as show_screen leaves it.
constexpr ScreenMemory screen_of(const ScreenImage& image) {
  ScreenMemory screen;
  std::copy(image.first_cell(), image.first_cell() + SCREEN_BYTES, screen.bytes());
  return screen;
}

}  // namespace vornapp
