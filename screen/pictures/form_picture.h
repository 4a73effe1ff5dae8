#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "screen/pictures/picture_canvas.h"

namespace vornapp {

// Code page 437 characters of the form pictures.
inline constexpr std::uint8_t FRAME_TOP_LEFT = 218;
inline constexpr std::uint8_t FRAME_TOP_RIGHT = 191;
inline constexpr std::uint8_t FRAME_BOTTOM_LEFT = 192;
inline constexpr std::uint8_t FRAME_BOTTOM_RIGHT = 217;
inline constexpr std::uint8_t FRAME_HORIZONTAL = 196;
inline constexpr std::uint8_t FRAME_VERTICAL = 179;
inline constexpr std::uint8_t TAB_OPEN = 181;
inline constexpr std::uint8_t TAB_CLOSE = 198;
inline constexpr std::uint8_t FIELD_SQUARE = 254;

// A frame is light grey where the light falls on it (top row, bottom ends, the right side's
// last cell) and dark grey elsewhere.
inline constexpr std::uint8_t FRAME_LIGHT = 7;
inline constexpr std::uint8_t FRAME_DARK = 8;
inline constexpr std::uint8_t FIELD_BRACKET_COLOUR = 8;
inline constexpr std::uint8_t TICK_BOX_COLOUR = 15;
// The two colours a field box's squares alternate between.
inline constexpr std::uint8_t SQUARE_BRIGHT = 13;
inline constexpr std::uint8_t SQUARE_DARK = 5;

// A labelled box: its corners, its title tab (181 at `tab_open_column`, a space, the title,
// a space, 198 at `tab_close_column`) and how many cells at each end of its bottom row,
// corners included, are light.
struct BoxSpec {
  std::string_view title;
  int top, left;
  int bottom, right;
  int tab_open_column, tab_close_column;
  std::string_view title_colours;
  int light_cells_left, light_cells_right;
};

// An input field's box: "[" and "]" at the given columns and a square in every column
// between. The squares alternate between the two square colours, beginning with
// `first_colour`; when `second_colour` is given (the same colour again) the first two squares
// share it and the alternation goes on from the second.
struct FieldBoxSpec {
  int row;
  int open_column, close_column;
  std::uint8_t first_colour;
  std::uint8_t second_colour = 0;
};

// A column of tick boxes, "[ ]", one on each of rows `first_row`-`last_row`.
struct TickBoxSpec {
  int left_column;
  int first_row, last_row;
};

constexpr void draw_box(PictureCanvas& canvas, const BoxSpec& box) {
  if (box.tab_close_column - box.tab_open_column != static_cast<int>(box.title.size()) + 3) {
    throw std::invalid_argument("title tab does not fit its title");
  }
  for (int column = box.left; column <= box.right; ++column) {
    canvas.put(box.top, column, FRAME_HORIZONTAL, FRAME_LIGHT);
  }
  canvas.put(box.top, box.left, FRAME_TOP_LEFT, FRAME_LIGHT);
  canvas.put(box.top, box.right, FRAME_TOP_RIGHT, FRAME_LIGHT);
  canvas.put(box.top, box.tab_open_column, TAB_OPEN, FRAME_LIGHT);
  canvas.put(box.top, box.tab_open_column + 1, ' ', BLANK_COLOUR);
  canvas.put_text({box.top, box.tab_open_column + 2, box.title, box.title_colours});
  canvas.put(box.top, box.tab_close_column - 1, ' ', BLANK_COLOUR);
  canvas.put(box.top, box.tab_close_column, TAB_CLOSE, FRAME_LIGHT);

  for (int row = box.top + 1; row < box.bottom; ++row) {
    canvas.put(row, box.left, FRAME_VERTICAL, FRAME_DARK);
    canvas.put(row, box.right, FRAME_VERTICAL, row == box.bottom - 1 ? FRAME_LIGHT : FRAME_DARK);
  }

  for (int column = box.left; column <= box.right; ++column) {
    const bool light =
        column < box.left + box.light_cells_left || column > box.right - box.light_cells_right;
    canvas.put(box.bottom, column, FRAME_HORIZONTAL, light ? FRAME_LIGHT : FRAME_DARK);
  }
  canvas.put(box.bottom, box.left, FRAME_BOTTOM_LEFT, FRAME_LIGHT);
  canvas.put(box.bottom, box.right, FRAME_BOTTOM_RIGHT, FRAME_LIGHT);
}

// The colour of a field box's `index`th square, counted from 0.
constexpr std::uint8_t square_colour(const FieldBoxSpec& field, int index) {
  if (field.second_colour != 0 && field.second_colour != field.first_colour) {
    throw std::invalid_argument("a second square colour must repeat the first");
  }
  const int step = field.second_colour != 0 && index > 0 ? index - 1 : index;
  const std::uint8_t other = field.first_colour == SQUARE_BRIGHT ? SQUARE_DARK : SQUARE_BRIGHT;
  return step % 2 == 0 ? field.first_colour : other;
}

constexpr void draw_field_box(PictureCanvas& canvas, const FieldBoxSpec& field) {
  canvas.put(field.row, field.open_column, '[', FIELD_BRACKET_COLOUR);
  for (int column = field.open_column + 1; column < field.close_column; ++column) {
    canvas.put(field.row, column, FIELD_SQUARE,
               square_colour(field, column - field.open_column - 1));
  }
  canvas.put(field.row, field.close_column, ']', FIELD_BRACKET_COLOUR);
}

constexpr void draw_tick_boxes(PictureCanvas& canvas, const TickBoxSpec& ticks) {
  for (int row = ticks.first_row; row <= ticks.last_row; ++row) {
    canvas.put(row, ticks.left_column, '[', TICK_BOX_COLOUR);
    canvas.put(row, ticks.left_column + 1, ' ', TICK_BOX_COLOUR);
    canvas.put(row, ticks.left_column + 2, ']', TICK_BOX_COLOUR);
  }
}

// A form picture: its boxes, then the headings and labels, the field boxes and tick boxes.
constexpr ScreenMemory draw_form(std::span<const BoxSpec> boxes,
                                 std::span<const PictureText> labels,
                                 std::span<const FieldBoxSpec> fields,
                                 std::span<const TickBoxSpec> tick_boxes = {}) {
  PictureCanvas canvas;
  for (const BoxSpec& box : boxes) draw_box(canvas, box);
  for (const PictureText& label : labels) canvas.put_text(label);
  for (const FieldBoxSpec& field : fields) draw_field_box(canvas, field);
  for (const TickBoxSpec& ticks : tick_boxes) draw_tick_boxes(canvas, ticks);
  return canvas.cells();
}

}  // namespace vornapp
