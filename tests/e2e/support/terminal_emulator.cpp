/*
 * Runs a program's output through libvterm and lets the tests read the resulting screen. Bytes
 * enter through feed(); libvterm then updates its own cells, calls back for bells and cursor
 * visibility, and passes its answers to the reply function. The readers ask libvterm afresh at
 * each call, so they show what has been fed so far. Positions count from 1 for callers and from 0
 * in libvterm.
 */
#include "tests/e2e/support/terminal_emulator.h"

#include <vterm.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/utf8.h"

namespace vornapp::e2e {

// libvterm takes plain C function pointers, so these are static and find their emulator through
// `user`. Being a friend, the struct can change the private fields.
struct EmulatorCallbacks {
  static int set_property(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE) {
      static_cast<TerminalEmulator*>(user)->cursor_visible_ = value->boolean != 0;
    }
    // Nonzero accepts the property; on 0 libvterm would not store the new value.
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<TerminalEmulator*>(user)->bells_;
    return 1;
  }
  // libvterm keeps a pointer to this table, not a copy, so it must outlive every emulator.
  static constexpr VTermScreenCallbacks TABLE = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = set_property,
      .bell = bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

namespace {

// The default flag is separate from the indexed or RGB type, so it must be tested first. SGR 31
// gives 1, or 9 with bold on.
int foreground_of(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) return DEFAULT_COLOUR;
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : RGB_COLOUR;
}

int background_of(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) return DEFAULT_COLOUR;
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : RGB_COLOUR;
}

}  // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns,
                                   std::function<void(std::string_view)> reply)
    : rows_(rows), columns_(columns), reply_(std::move(reply)) {
  vterm_ = vterm_new(rows, columns);
  if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  // libvterm keeps `this` for its callbacks, which holds good because an emulator cannot be copied
  // or moved.
  vterm_output_set_callback(vterm_, on_output, this);
  // Bold brightens colours 0-7, as PC ANSI terminals show it: ANSI-BBS sends the bright
  // foregrounds so.
  vterm_state_set_bold_highbright(vterm_obtain_state(vterm_), 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &EmulatorCallbacks::TABLE, this);
  // The program must keep its last picture on the main screen when it ends.
  vterm_screen_enable_altscreen(screen_, 0);
  // libvterm wants a reset before the screen's first use; it comes last so that the callbacks are
  // already in place.
  vterm_screen_reset(screen_, 1);
}

TerminalEmulator::~TerminalEmulator() {
  // This frees the screen and state too, as they belong to the VTerm.
  vterm_free(vterm_);
}

// Runs inside vterm_input_write, so the reply function is called before feed() returns and must
// not call feed() itself.
void TerminalEmulator::on_output(const char* bytes, std::size_t length, void* user) {
  auto& emulator = *static_cast<TerminalEmulator*>(user);
  if (emulator.reply_) emulator.reply_(std::string_view(bytes, length));
}

namespace {}  // namespace

void TerminalEmulator::feed(std::string_view bytes) {
  // libvterm misreads a character whose bytes come in two writes (it shows U+FFFD), and a
  // read from the terminal may end anywhere: the end of a character waits for the next read.
  held_.append(bytes);
  // For "a" followed by E2 82, `complete` is 1: "a" is written and two bytes stay held until AC
  // completes the euro sign.
  const std::size_t complete = unfinished_utf8_start(held_);
  if (complete > 0) vterm_input_write(vterm_, held_.data(), complete);
  held_.erase(0, complete);
}

void TerminalEmulator::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
}

// A position off the screen gives a default blank cell, not an error.
TerminalCell TerminalEmulator::cell(int row, int column) const {
  VTermScreenCell raw{};
  if (vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw) == 0) {
    return TerminalCell{};
  }
  TerminalCell cell;
  cell.character = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  cell.foreground = foreground_of(raw.fg);
  cell.background = background_of(raw.bg);
  cell.bold = raw.attrs.bold != 0;
  cell.underline = raw.attrs.underline != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.reverse = raw.attrs.reverse != 0;
  return cell;
}

std::string TerminalEmulator::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += utf8(cell(row, column).character);
  return text;
}

bool TerminalEmulator::contains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (row_text(row).find(text) != std::string::npos) return true;
  }
  return false;
}

TerminalCursor TerminalEmulator::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return TerminalCursor{position.row + 1, position.col + 1, cursor_visible_};
}

// Underline is read as a number because it has styles, the others as booleans. Italic and other
// attributes are not looked at.
bool TerminalEmulator::pen_is_default() const {
  const VTermState* state = vterm_obtain_state(vterm_);
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) return false;
  for (const VTermAttr attribute : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
    vterm_state_get_penattr(state, attribute, &value);
    if (value.boolean != 0) return false;
  }
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
  return value.number == 0;
}

std::string utf8(char32_t code_point) {
  return std::string(encode_utf8(code_point).view());
}

}  // namespace vornapp::e2e
