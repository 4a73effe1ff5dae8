#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/screen_memory.h"

namespace vornapp {

// The PC console as an ANSI driver showed a byte stream, over the text screen's cells: CR,
// LF, BS, TAB and BEL are controls, every other byte is a code page 437 character stored at
// the cursor, wrapping at column 80 and scrolling the whole screen at the bottom. Of the
// escape sequences it knows the ones that art files use: cursor position and moves (H, f,
// A, B, C, D), save and restore (s, u), erase (J, K), colours and modes (m) and the wrap
// mode (?7h, ?7l). Anything else, and any malformed sequence, is skipped.
class AnsiScreen {
 public:
  // Starts at the given cursor (rows 1-25, columns 1-80) in the given attribute.
  AnsiScreen(ScreenMemory& screen, int row, int column, std::uint8_t attribute);

  void write(std::string_view bytes);
  void put(std::uint8_t byte);
  // Drops an escape sequence that has begun but not ended: the next byte is text.
  void drop_sequence() { state_ = State::text; }

  // Whether `byte`, put next, would store into or erase a cell, or move on to a new row.
  // (Cursor moves, colour changes and the rest of a sequence do not.)
  bool changes_screen(std::uint8_t byte) const;

  int row() const { return row_; }
  int column() const { return column_; }
  // The attribute that text and erased cells get now.
  std::uint8_t attribute() const;
  // How many times output has gone on to a new row (line feeds and wraps; a scroll is one).
  long rows_advanced() const { return rows_advanced_; }
  // Whether a BEL byte has been put since the last call (the caller rings the bell).
  bool take_bell() { return std::exchange(bell_wanted_, false); }

 private:
  enum class State { text, escape, sequence };
  static constexpr int MAX_PARAMETERS = 16;
  static constexpr int MAX_PARAMETER_VALUE = 9999;

  void put_text(std::uint8_t byte);
  void put_in_sequence(std::uint8_t byte);
  void start_sequence();
  void run_sequence(std::uint8_t final_byte);
  void select_graphic_rendition();
  void erase_display(int mode);
  void erase_line(int mode);
  void erase(int row, int first_column, int last_column);
  void next_row();
  // Parameter `index`, with 0 and a missing one read as `fallback`.
  int parameter(int index, int fallback) const;
  int parameter_count() const;

  ScreenMemory& screen_;
  int row_;
  int column_;
  int saved_row_ = 1;
  int saved_column_ = 1;
  bool wrap_ = true;

  // The colours and modes that make the attribute (PC colour numbers 0-7).
  std::uint8_t foreground_;
  std::uint8_t background_;
  bool bold_;
  bool blink_;
  bool reverse_ = false;
  bool concealed_ = false;

  State state_ = State::text;
  int parameters_[MAX_PARAMETERS] = {};
  int parameter_index_ = 0;  // the parameter that digits go to (past the last: dropped)
  bool has_parameters_ = false;
  std::uint8_t private_marker_ = 0;
  bool has_intermediate_ = false;

  long rows_advanced_ = 0;
  bool bell_wanted_ = false;
};

}  // namespace vornapp
