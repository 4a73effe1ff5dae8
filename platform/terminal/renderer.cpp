#include "platform/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/cp437_utf8.h"
#include "platform/terminal/control_sequences.h"
#include "platform/terminal/sgr.h"

namespace vornapp {

namespace {

constexpr std::string_view RESET_PEN = "\x1b[0m";
// Erases from the cursor to the end of its row, in the pen's background.
constexpr std::string_view ERASE_TO_END_OF_ROW = "\x1b[K";
// The longest cursor move ("ESC [ 25 ; 80 H"): a gap wider than this is never worth
// re-sending, as every cell costs at least a byte.
constexpr int LONGEST_CURSOR_MOVE = 8;

// Each cell's character as the byte a code page 437 terminal is sent. The control bytes
// (0-31, 127) would act instead of showing their PC glyphs, so each is sent as a character
// that looks like its glyph; byte 0 shows as a blank, as everywhere.
constexpr std::array<std::uint8_t, 32> CONTROL_GLYPH_LOOKALIKES = {
    ' ',  'o', 'o',  '*', '*',  '*',  '*',  0xF9,  // blank, faces, suits, bullet
    0xDB, 'o', 0xDB, 'o', 'o',  '*',  '*',  '*',   // inverse bullet, circles, signs, notes, sun
    '>',  '<', 0xB3, '!', 'P',  'S',  0xDC, 0xB3,  // pointers, arrows, pilcrow, section, bar
    '^',  'v', '>',  '<', 0xC0, 0xC4, '^',  'v',   // arrows, right angle, triangles
};
constexpr std::array<char, 256> CP437_TERMINAL_BYTES = [] {
  std::array<char, 256> bytes{};
  for (std::size_t byte = 0; byte < bytes.size(); ++byte) {
    bytes[byte] = static_cast<char>(byte < 32 ? CONTROL_GLYPH_LOOKALIKES[byte] : byte);
  }
  bytes[0x7F] = '^';  // the house
  return bytes;
}();

bool row_unchanged(const ScreenMemory& now, const ScreenMemory& before, int row, int columns) {
  const std::size_t start = ScreenMemory::offset_of(row, 1);
  return std::memcmp(now.bytes() + start, before.bytes() + start,
                     static_cast<std::size_t>(columns) * 2) == 0;
}

// Sends cells and cursor moves, keeping track of the terminal's pen and cursor. It is a
// small value, so a copy can try out what a choice would cost.
struct Writer {
  std::string out;
  std::optional<TextStyle> pen;
  std::optional<CellPosition> at;
  TerminalSize size;
  bool monochrome;
  const TerminalDialect* dialect;

  StyledCell styled(Cell cell) const {
    StyledCell result =
        monochrome ? monochrome_cell(cell) : colour_cell(cell, dialect->bright_as_bold);
    if (pen && is_blank(result.character)) result.style = style_for_blank(result.style, *pen);
    return result;
  }

  void set_pen_for(Cell cell) {
    const TextStyle wanted = styled(cell).style;
    append_sgr(out, pen, wanted);
    pen = wanted;
  }

  void move_to(CellPosition to) {
    append_shortest_cursor_position(out, to.row, to.column);
    at = to;
  }

  void put(CellPosition where, Cell cell) {
    const StyledCell shown = styled(cell);
    append_sgr(out, pen, shown.style);
    pen = shown.style;
    if (dialect->characters == CharacterSet::cp437) {
      out += CP437_TERMINAL_BYTES[shown.character];
    } else {
      out += CP437_TO_UTF8[shown.character].view();
    }
    // At the right edge the cursor stays put with autowrap off, but terminals disagree on
    // the details: count it as not known.
    if (where.column < size.columns) {
      at = CellPosition{where.row, where.column + 1};
    } else {
      at.reset();
    }
  }

  // Brings the cursor to `to`, where a cell of `screen` is to be sent next: by a cursor
  // move, or by re-sending the unchanged cells in between when that is cheaper.
  void reach(const ScreenMemory& screen, CellPosition to) {
    if (at == to) return;
    if (at && at->row == to.row && at->column < to.column &&
        to.column - at->column <= LONGEST_CURSOR_MOVE) {
      const Cell next = screen.cell(to.row, to.column);
      Writer by_gap{{}, pen, at, size, monochrome, dialect};
      for (int column = at->column; column < to.column; ++column) {
        by_gap.put({to.row, column}, screen.cell(to.row, column));
      }
      by_gap.set_pen_for(next);
      Writer by_move{{}, pen, at, size, monochrome, dialect};
      by_move.move_to(to);
      by_move.set_pen_for(next);
      if (by_gap.out.size() < by_move.out.size()) {
        out += by_gap.out;
        pen = by_gap.pen;
        at = by_gap.at;
        return;
      }
    }
    move_to(to);
  }
};

}  // namespace

void Renderer::invalidate() {
  shown_.reset();
  pen_.reset();
  cursor_at_.reset();
  cursor_visible_.reset();
}

std::string Renderer::render(const ScreenMemory& screen, CursorState cursor, TerminalSize size,
                             std::uint8_t video_mode) {
  const bool monochrome = video_mode == VIDEO_MODE_MONOCHROME_80X25;
  const bool whole = !shown_ || shown_->size != size || shown_->monochrome != monochrome;

  Writer writer{{}, pen_, cursor_at_, size, monochrome, &dialect_};
  if (whole) {
    // Every cell of rows 1-25 is sent over whatever the terminal shows there; the rows below
    // are not the screen's and stay as they were.
    writer.out += RESET_PEN;
    writer.pen = TextStyle{};
    writer.at.reset();  // a resize may have moved it
  }
  const int rows = std::min(SCREEN_ROWS, size.rows);
  const int columns = std::min(SCREEN_COLUMNS, size.columns);
  for (int row = 1; row <= rows; ++row) {
    if (!whole && row_unchanged(screen, shown_->screen, row, columns)) continue;
    for (int column = 1; column <= columns; ++column) {
      const Cell cell = screen.cell(row, column);
      if (!whole && cell == shown_->screen.cell(row, column)) continue;
      writer.reach(screen, {row, column});
      writer.put({row, column}, cell);
    }
    if (whole && size.columns > SCREEN_COLUMNS) {
      // On a wider terminal the screen's rows end at column 80: the rest of each is blank.
      append_sgr(writer.out, writer.pen, TextStyle{});
      writer.pen = TextStyle{};
      writer.out += ERASE_TO_END_OF_ROW;
    }
  }

  if (cursor.visible && rows > 0 && columns > 0) {
    const CellPosition wanted{std::clamp(cursor.row, 1, rows),
                              std::clamp(cursor.column, 1, columns)};
    if (writer.at != wanted) writer.move_to(wanted);
  }
  const bool visible = cursor.visible && rows > 0 && columns > 0;
  if (cursor_visible_ != visible) writer.out += visible ? CURSOR_SHOW : CURSOR_HIDE;

  shown_ = Frame{screen, size, monochrome};
  pen_ = writer.pen;
  cursor_at_ = writer.at;
  cursor_visible_ = visible;
  if (writer.out.empty()) return {};
  if (!dialect_.synchronized_output) return std::move(writer.out);
  std::string update;
  update.reserve(SYNCHRONIZED_UPDATE_BEGIN.size() + writer.out.size() +
                 SYNCHRONIZED_UPDATE_END.size());
  update += SYNCHRONIZED_UPDATE_BEGIN;
  update += writer.out;
  update += SYNCHRONIZED_UPDATE_END;
  return update;
}

}  // namespace vornapp
