#include "screen/show_screen.h"

#include <cstddef>

#include "screen/screen_image.h"

namespace vornapp {

namespace {

std::uint16_t header_word(const std::uint8_t* image, std::ptrdiff_t bytes_before) {
  const std::uint8_t* word = image - bytes_before;
  return static_cast<std::uint16_t>(word[0] | (word[1] << 8));
}

// Where the display page lives, by the video mode; none for a mode the program cannot show.
std::uint8_t* find_screen_memory(Console& console) {
  if (is_80x25_text_mode(console.video_mode())) return console.screen_memory().bytes();
  console.write_standard_output("Unsupported Video Mode\r\n");
  return nullptr;
}

// Stores one cell as one word. A terminal has no retrace to wait for, so the store is made at
// once; a cell that would fall outside the page is not stored.
void put_cell(std::uint8_t* memory, std::size_t destination, const std::uint8_t* cell) {
  if (destination + 1 >= static_cast<std::size_t>(SCREEN_BYTES)) return;
  memory[destination] = cell[0];
  memory[destination + 1] = cell[1];
}

// Stores the picture's cells into `memory` from `offset` on, row by row.
void store_picture(std::uint8_t* memory, const std::uint8_t* image, std::uint16_t offset) {
  const std::uint16_t width = header_word(image, 6);
  const std::uint16_t height = header_word(image, 4);
  const std::uint16_t length = header_word(image, 2);
  if (length == 0) return;
  std::size_t destination = offset;
  const std::uint8_t* source = image;
  for (std::uint16_t row = 0; row < height; ++row) {
    const std::size_t row_start = destination;
    for (std::uint16_t column = 0; column < width; ++column) {
      put_cell(memory, destination, source);
      source += 2;
      destination += 2;
    }
    destination = row_start + ROW_BYTES;
  }
}

}  // namespace

void show_screen(Console& console, const std::uint8_t* image, std::uint16_t offset) {
  console.step_boundary();
  std::uint8_t* memory = find_screen_memory(console);
  if (memory == nullptr) {
    // Nothing is drawn; the console keeps the picture for a display that can show it later.
    ScreenMemory picture = console.screen_memory();
    store_picture(picture.bytes(), image, offset);
    console.keep_refused_picture(picture);
    return;
  }
  console.forget_refused_picture();
  store_picture(memory, image, offset);
}

}  // namespace vornapp
