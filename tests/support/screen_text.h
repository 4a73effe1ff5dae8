#pragma once

#include <string>

#include "platform/screen_memory.h"

namespace vornapp::testing {

// The characters of a row, columns `first` to `last`, as bytes.
inline std::string row_text(const ScreenMemory& screen, int row, int first = 1,
                            int last = SCREEN_COLUMNS) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text.push_back(static_cast<char>(screen.cell(row, column).character));
  }
  return text;
}

// The attributes of a row's cells, columns `first` to `last`, as hexadecimal digit pairs.
inline std::string row_attributes(const ScreenMemory& screen, int row, int first, int last) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int column = first; column <= last; ++column) {
    const auto attribute = screen.cell(row, column).attribute;
    text.push_back(digits[attribute >> 4]);
    text.push_back(digits[attribute & 0x0F]);
  }
  return text;
}

}  // namespace vornapp::testing
