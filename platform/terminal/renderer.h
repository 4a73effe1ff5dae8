#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/screen_memory.h"
#include "platform/terminal/terminal_dialect.h"
#include "platform/terminal/text_style.h"

namespace vornapp {

struct TerminalSize {
  int rows;
  int columns;
  friend constexpr bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// A cell of the terminal, rows and columns counted from 1.
struct CellPosition {
  int row;
  int column;
  friend constexpr bool operator==(const CellPosition&, const CellPosition&) = default;
};

// Turns screen memory into the bytes that bring a terminal up to date. It remembers what
// the terminal shows (the cells, the pen, where its cursor is) and sends only what changed:
// the cells in the terminal's character set (UTF-8, or one code page 437 byte each), SGR for
// the colours (bright foregrounds as 90-97, or as bold on an ANSI-BBS terminal), a cursor
// move where re-sending is dearer. The terminal is expected to have autowrap off; nothing
// relies on wrapping or scrolling.
class Renderer {
 public:
  explicit Renderer(const TerminalDialect& dialect = {}) : dialect_(dialect) {}

  // The bytes that bring a terminal that shows the last rendered frame to `screen` with
  // `cursor`, as one synchronized update (synchronized output, private mode 2026: the
  // terminal holds its drawing until the update ends, so it shows whole); empty when nothing
  // changed. Only cells inside `size` are sent; a larger terminal shows the screen at its top
  // left, blank to the right of it, and keeps what its rows below the screen show.
  std::string render(const ScreenMemory& screen, CursorState cursor, TerminalSize size,
                     std::uint8_t video_mode);
  // The next render repaints every cell of the screen (start, resize, after a program ran on
  // the terminal): nothing the terminal shows is known any more.
  void invalidate();

 private:
  struct Frame {
    ScreenMemory screen;
    TerminalSize size;
    bool monochrome;
  };
  TerminalDialect dialect_;
  std::optional<Frame> shown_;             // none: repaint whole
  std::optional<TextStyle> pen_;           // none: not known
  std::optional<CellPosition> cursor_at_;  // none: not known
  std::optional<bool> cursor_visible_;     // none: not known
};

}  // namespace vornapp
