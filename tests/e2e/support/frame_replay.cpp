#include "tests/e2e/support/frame_replay.h"

#include <algorithm>
#include <optional>
#include <string>

#include "tests/e2e/support/terminal_emulator.h"

namespace vornapp::e2e {

namespace {

constexpr std::string_view UPDATE_END = "\x1b[?2026l";

using Snapshot = std::vector<TerminalCell>;

Snapshot snapshot_of(const TerminalEmulator& terminal) {
  Snapshot cells;
  for (int row = 1; row <= terminal.rows(); ++row) {
    for (int column = 1; column <= terminal.columns(); ++column) {
      cells.push_back(terminal.cell(row, column));
    }
  }
  return cells;
}

bool is_blank(const TerminalCell& cell) {
  return cell.character == U' ' || cell.character == U'\u00A0';
}

bool looks_the_same(const TerminalCell& a, const TerminalCell& b) {
  if (is_blank(a) && is_blank(b)) return a.background == b.background && a.reverse == b.reverse;
  return a == b;
}

std::size_t digits(int number) {
  return std::to_string(number).size();
}

// SGR codes: 30-37 or 90-97 for a foreground, 40-47 for a background; two digits each.
std::size_t sgr_bytes(int codes) {
  return codes == 0 ? 0 : static_cast<std::size_t>(3 + 2 * codes + (codes - 1));
}

// What the least-sending writer knows of the terminal from one update to the next.
struct WriterState {
  std::optional<int> pen_foreground;  // none: not known yet
  std::optional<int> pen_background;
  std::optional<std::size_t> cursor;  // cell index where the next character would go
};

std::size_t minimum_bytes(const Snapshot& before, const Snapshot& after, int columns,
                          WriterState& writer) {
  std::size_t bytes = 0;
  std::optional<int>& pen_foreground = writer.pen_foreground;
  std::optional<int>& pen_background = writer.pen_background;
  std::optional<std::size_t>& run_end = writer.cursor;
  for (std::size_t at = 0; at < after.size();) {
    if (looks_the_same(before[at], after[at])) {
      ++at;
      continue;
    }
    const int row = static_cast<int>(at) / columns + 1;
    const int column = static_cast<int>(at) % columns + 1;
    const std::size_t position = 4 + digits(row) + digits(column);  // ESC [ row ; column H
    if (run_end && *run_end == at) {
      // The cursor is there already.
    } else if (run_end && *run_end < at && static_cast<int>(*run_end) / columns + 1 == row) {
      // On the same row: a move forward (ESC [ n C), or the cells between sent again.
      // Cells sent again must already have the pen's colours.
      std::size_t gap_bytes = 0;
      for (std::size_t skipped = *run_end; skipped < at; ++skipped) {
        const TerminalCell& cell = after[skipped];
        const bool fits = pen_background == cell.background &&
                          (is_blank(cell) || pen_foreground == cell.foreground);
        gap_bytes += fits ? utf8(cell.character).size() : position;
      }
      bytes += std::min({position, 3 + digits(static_cast<int>(at - *run_end)), gap_bytes});
    } else {
      bytes += position;
    }
    for (; at < after.size() && !looks_the_same(before[at], after[at]) &&
           static_cast<int>(at) / columns + 1 == row;
         ++at) {
      const TerminalCell& cell = after[at];
      int codes = 0;
      if (pen_background != cell.background) ++codes;
      if (!is_blank(cell) && pen_foreground != cell.foreground) ++codes;
      bytes += sgr_bytes(codes);
      pen_background = cell.background;
      if (!is_blank(cell)) pen_foreground = cell.foreground;
      bytes += utf8(cell.character).size();
    }
    // After the last column the cursor stays there (no autowrap): the next row needs a move.
    run_end =
        at % static_cast<std::size_t>(columns) == 0 ? std::nullopt : std::optional<std::size_t>(at);
  }
  return bytes;
}

int changed_cells(const Snapshot& before, const Snapshot& after) {
  int changed = 0;
  for (std::size_t at = 0; at < after.size(); ++at)
    changed += !looks_the_same(before[at], after[at]);
  return changed;
}

}  // namespace

std::vector<FrameCost> replay_frames(std::string_view output, int rows, int columns) {
  TerminalEmulator terminal(rows, columns);
  Snapshot shown = snapshot_of(terminal);
  WriterState writer;
  std::vector<FrameCost> frames;
  std::size_t start = 0;
  for (std::size_t end = output.find(UPDATE_END); end != std::string_view::npos;
       end = output.find(UPDATE_END, start)) {
    end += UPDATE_END.size();
    terminal.feed(output.substr(start, end - start));
    Snapshot now = snapshot_of(terminal);
    frames.push_back(FrameCost{end - start, changed_cells(shown, now),
                               minimum_bytes(shown, now, columns, writer)});
    // The program may have put the cursor elsewhere (to show it, or out of the way): the
    // next update starts from where it really is.
    const TerminalCursor cursor = terminal.cursor();
    writer.cursor = static_cast<std::size_t>((cursor.row - 1) * columns + cursor.column - 1);
    shown = std::move(now);
    start = end;
  }
  return frames;
}

}  // namespace vornapp::e2e
