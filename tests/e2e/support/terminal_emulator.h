#pragma once

#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace vornapp::e2e {

// A colour as the emulator holds it: a palette index, or the terminal's default colour, or
// a direct RGB colour (which the program is not expected to send).
inline constexpr int DEFAULT_COLOUR = -1;
inline constexpr int RGB_COLOUR = -2;

// One cell of the emulated terminal.
struct TerminalCell {
  char32_t character = U' ';  // an empty cell reads as a blank
  int foreground = DEFAULT_COLOUR;
  int background = DEFAULT_COLOUR;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

struct TerminalCursor {
  int row = 1;  // 1-based
  int column = 1;
  bool visible = true;
};

// A real terminal emulator (libvterm, UTF-8, no alternate screen) fed with a program's
// output. Rows and columns count from 1.
class TerminalEmulator {
 public:
  // `reply` receives what the terminal answers to the program's queries (DA1, cursor
  // position reports, ...), in the order asked.
  TerminalEmulator(int rows, int columns, std::function<void(std::string_view)> reply = {});
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  TerminalCell cell(int row, int column) const;
  // The row's characters as UTF-8, trailing blanks kept.
  std::string row_text(int row) const;
  // Whether `text` (UTF-8) stands within one row anywhere on the screen.
  bool contains(std::string_view text) const;
  TerminalCursor cursor() const;
  // Whether the pen (the colours and attributes new text would get) is the default one.
  bool pen_is_default() const;
  int bells() const { return bells_; }

 private:
  static void on_output(const char* bytes, std::size_t length, void* user);

  int rows_;
  int columns_;
  std::function<void(std::string_view)> reply_;
  std::string held_;  // the start of a UTF-8 character whose end has not come yet
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  int bells_ = 0;

  friend struct EmulatorCallbacks;
};

// The UTF-8 bytes of one code point.
std::string utf8(char32_t code_point);

}  // namespace vornapp::e2e
