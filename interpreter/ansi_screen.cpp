#include "interpreter/ansi_screen.h"

#include <algorithm>

#include "platform/pc_colours.h"

namespace vornapp {

namespace {

constexpr std::uint8_t ESCAPE = 0x1B;
constexpr int TAB_WIDTH = 8;
// What SGR 0 goes back to: light grey on black.
constexpr std::uint8_t PLAIN_FOREGROUND = 7;
constexpr std::uint8_t PLAIN_BACKGROUND = 0;

constexpr bool is_final_byte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}
constexpr bool is_intermediate_byte(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
constexpr bool is_private_marker(std::uint8_t byte) {
  return byte >= 0x3C && byte <= 0x3F;
}

// Whether a byte outside a sequence stores a character or moves on to a new row.
constexpr bool text_byte_changes_screen(std::uint8_t byte) {
  return byte != '\r' && byte != '\b' && byte != '\t' && byte != '\a' && byte != ESCAPE;
}

}  // namespace

AnsiScreen::AnsiScreen(ScreenMemory& screen, int row, int column, std::uint8_t attribute)
    : screen_(screen),
      row_(std::clamp(row, 1, SCREEN_ROWS)),
      column_(std::clamp(column, 1, SCREEN_COLUMNS)),
      foreground_(attribute & 0x07),
      background_((attribute >> 4) & 0x07),
      bold_((attribute & 0x08) != 0),
      blink_((attribute & 0x80) != 0) {}

std::uint8_t AnsiScreen::attribute() const {
  std::uint8_t foreground = reverse_ ? background_ : foreground_;
  const std::uint8_t background = reverse_ ? foreground_ : background_;
  if (bold_) foreground |= 0x08;
  if (concealed_) foreground = background;
  return static_cast<std::uint8_t>((blink_ ? 0x80 : 0) | (background << 4) | foreground);
}

void AnsiScreen::write(std::string_view bytes) {
  for (const char byte : bytes) put(static_cast<std::uint8_t>(byte));
}

void AnsiScreen::put(std::uint8_t byte) {
  switch (state_) {
    case State::text:
      put_text(byte);
      break;
    case State::escape:
      if (byte == '[') {
        start_sequence();
      } else if (byte != ESCAPE) {
        // Not a sequence this screen knows: the escape is dropped, the byte shown.
        state_ = State::text;
        put_text(byte);
      }
      break;
    case State::sequence:
      put_in_sequence(byte);
      break;
  }
}

bool AnsiScreen::changes_screen(std::uint8_t byte) const {
  switch (state_) {
    case State::text:
      return text_byte_changes_screen(byte);
    case State::escape:
      return byte != '[' && text_byte_changes_screen(byte);
    case State::sequence:
      if (is_final_byte(byte)) {
        return (byte == 'J' || byte == 'K') && private_marker_ == 0 && !has_intermediate_;
      }
      if (byte == ESCAPE || (byte >= '0' && byte <= ';') || is_private_marker(byte) ||
          is_intermediate_byte(byte)) {
        return false;
      }
      return text_byte_changes_screen(byte);
  }
  return false;
}

void AnsiScreen::put_text(std::uint8_t byte) {
  switch (byte) {
    case ESCAPE:
      state_ = State::escape;
      return;
    case '\r':
      column_ = 1;
      return;
    case '\n':
      next_row();
      return;
    case '\b':
      if (column_ > 1) --column_;
      return;
    case '\t':
      column_ = std::min(SCREEN_COLUMNS, (column_ - 1) / TAB_WIDTH * TAB_WIDTH + TAB_WIDTH + 1);
      return;
    case '\a':
      bell_wanted_ = true;
      return;
    default:
      break;
  }
  screen_.set_cell(row_, column_, Cell{byte, attribute()});
  if (column_ < SCREEN_COLUMNS) {
    ++column_;
  } else if (wrap_) {
    column_ = 1;
    next_row();
  }
}

void AnsiScreen::start_sequence() {
  state_ = State::sequence;
  std::fill(std::begin(parameters_), std::end(parameters_), 0);
  parameter_index_ = 0;
  has_parameters_ = false;
  private_marker_ = 0;
  has_intermediate_ = false;
}

void AnsiScreen::put_in_sequence(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    has_parameters_ = true;
    if (parameter_index_ < MAX_PARAMETERS) {
      int& value = parameters_[parameter_index_];
      value = std::min(MAX_PARAMETER_VALUE, value * 10 + (byte - '0'));
    }
  } else if (byte == ';') {
    has_parameters_ = true;
    if (parameter_index_ < MAX_PARAMETERS) ++parameter_index_;
  } else if (is_private_marker(byte)) {
    // Only the first byte of a sequence may mark it private; later, the sequence is spoilt.
    if (has_parameters_ || private_marker_ != 0) has_intermediate_ = true;
    private_marker_ = byte;
  } else if (is_intermediate_byte(byte) || byte == ':') {
    has_intermediate_ = true;
  } else if (is_final_byte(byte)) {
    state_ = State::text;
    if (!has_intermediate_) run_sequence(byte);
  } else if (byte == ESCAPE) {
    state_ = State::escape;
  } else {
    // A byte that cannot stand in a sequence ends it unrun and is shown as it is.
    state_ = State::text;
    put_text(byte);
  }
}

void AnsiScreen::run_sequence(std::uint8_t final_byte) {
  if (private_marker_ != 0) {
    // The wrap mode: ?7h on, ?7l off (the PC's driver spelled it =7h, =7l as well).
    if ((private_marker_ == '?' || private_marker_ == '=') &&
        (final_byte == 'h' || final_byte == 'l')) {
      for (int index = 0; index < parameter_count(); ++index) {
        if (parameters_[index] == 7) wrap_ = final_byte == 'h';
      }
    }
    return;
  }
  const int count = parameter(0, 1);
  switch (final_byte) {
    case 'H':
    case 'f':
      row_ = std::min(SCREEN_ROWS, parameter(0, 1));
      column_ = std::min(SCREEN_COLUMNS, parameter(1, 1));
      break;
    case 'A':
      row_ = std::max(1, row_ - count);
      break;
    case 'B':
      row_ = std::min(SCREEN_ROWS, row_ + count);
      break;
    case 'C':
      column_ = std::min(SCREEN_COLUMNS, column_ + count);
      break;
    case 'D':
      column_ = std::max(1, column_ - count);
      break;
    case 's':
      saved_row_ = row_;
      saved_column_ = column_;
      break;
    case 'u':
      row_ = saved_row_;
      column_ = saved_column_;
      break;
    case 'J':
      erase_display(parameters_[0]);
      break;
    case 'K':
      erase_line(parameters_[0]);
      break;
    case 'm':
      select_graphic_rendition();
      break;
    default:
      break;
  }
}

void AnsiScreen::select_graphic_rendition() {
  const int count = std::max(1, parameter_count());  // no parameter at all means 0
  for (int index = 0; index < count; ++index) {
    const int value = parameters_[index];
    if (value >= 30 && value <= 37) {
      foreground_ = pc_colour_of_ansi(static_cast<unsigned>(value - 30));
    } else if (value >= 40 && value <= 47) {
      background_ = pc_colour_of_ansi(static_cast<unsigned>(value - 40));
    } else if (value == 38 || value == 48) {
      // An extended colour this screen cannot show: its own parameters are skipped too,
      // so that they are not taken for modes.
      const int kind = index + 1 < count ? parameters_[index + 1] : 0;
      index += kind == 5 ? 2 : kind == 2 ? 4 : 0;
    } else {
      switch (value) {
        case 0:
          foreground_ = PLAIN_FOREGROUND;
          background_ = PLAIN_BACKGROUND;
          bold_ = blink_ = reverse_ = concealed_ = false;
          break;
        case 1:
          bold_ = true;
          break;
        case 5:
          blink_ = true;
          break;
        case 7:
          reverse_ = true;
          break;
        case 8:
          concealed_ = true;
          break;
        default:
          // 4 (underline) has no cell attribute on the colour screen; others are unknown.
          break;
      }
    }
  }
}

// 0: from the cursor to the end; 1: from the start to the cursor; 2: all, and the cursor
// goes home as the PC's driver did.
void AnsiScreen::erase_display(int mode) {
  switch (mode) {
    case 0:
      erase(row_, column_, SCREEN_COLUMNS);
      for (int row = row_ + 1; row <= SCREEN_ROWS; ++row) erase(row, 1, SCREEN_COLUMNS);
      break;
    case 1:
      for (int row = 1; row < row_; ++row) erase(row, 1, SCREEN_COLUMNS);
      erase(row_, 1, column_);
      break;
    case 2:
      for (int row = 1; row <= SCREEN_ROWS; ++row) erase(row, 1, SCREEN_COLUMNS);
      row_ = 1;
      column_ = 1;
      break;
    default:
      break;
  }
}

// 0: from the cursor to the end of the row; 1: from its start to the cursor; 2: all of it.
void AnsiScreen::erase_line(int mode) {
  switch (mode) {
    case 0:
      erase(row_, column_, SCREEN_COLUMNS);
      break;
    case 1:
      erase(row_, 1, column_);
      break;
    case 2:
      erase(row_, 1, SCREEN_COLUMNS);
      break;
    default:
      break;
  }
}

void AnsiScreen::erase(int row, int first_column, int last_column) {
  const Cell blank{' ', attribute()};
  for (int column = first_column; column <= last_column; ++column) {
    screen_.set_cell(row, column, blank);
  }
}

// Down one row; at the bottom the whole screen scrolls up and the new row is blank.
void AnsiScreen::next_row() {
  ++rows_advanced_;
  if (row_ < SCREEN_ROWS) {
    ++row_;
    return;
  }
  screen_.scroll_up(SCREEN_ROWS, Cell{' ', attribute()});
}

int AnsiScreen::parameter_count() const {
  return has_parameters_ ? std::min(parameter_index_ + 1, MAX_PARAMETERS) : 0;
}

int AnsiScreen::parameter(int index, int fallback) const {
  const int value = index < parameter_count() ? parameters_[index] : 0;
  return value == 0 ? fallback : value;
}

}  // namespace vornapp
