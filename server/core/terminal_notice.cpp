#include "server/core/terminal_notice.h"

#include <algorithm>
#include <vector>

namespace vornapp_server {

namespace {

constexpr TerminalSize UNKNOWN_SIZE{80, 25};
// The rows of the program's screen, at the top of a terminal however tall.
constexpr int PROGRAM_ROWS = 25;

std::vector<std::string_view> lines_of(std::string_view text, std::size_t width) {
  std::vector<std::string_view> lines;
  while (text.size() > width) {
    std::size_t cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  lines.push_back(text);
  return lines;
}

}  // namespace

std::string notice_at_bottom(std::string_view text, TerminalSize size) {
  const int columns = size.columns > 0 ? size.columns : UNKNOWN_SIZE.columns;
  const int rows = size.rows > 0 ? size.rows : UNKNOWN_SIZE.rows;
  // Short of the last column: a terminal that wraps as soon as it is written there (ANSI.SYS
  // and the BBS terminals after it) would scroll from the last row.
  const std::vector<std::string_view> lines =
      lines_of(text, static_cast<std::size_t>(std::max(1, columns - 1)));
  const int count = static_cast<int>(lines.size());
  // Just below the program's screen where the terminal has the rows, else on its last rows.
  const int first_row = std::max(1, std::min(rows - count + 1, PROGRAM_ROWS + 1));
  std::string bytes = "\x1b[0m";
  int row = first_row;
  for (const std::string_view line : lines) {
    bytes += "\x1b[";
    bytes += std::to_string(row++);
    bytes += ";1H\x1b[K";
    bytes += line;
  }
  // A new line only where it scrolls nothing: on the last row the cursor stays after the
  // words.
  if (row <= rows) bytes += "\r\n";
  return bytes;
}

}  // namespace vornapp_server
