/*
 * Turns a caller's text into a terminal size in two ways: a strict token reader for resize
 * messages, and a search through query parameters for the starting size. Numbers taken from either
 * pass the same bounds check before they are returned. The reader consumes its view from the
 * front, and the first token that does not fit ends the parse without a size.
 */
#include "server/core/terminal_size.h"

#include <charconv>

#include "server/core/options.h"

namespace vornapp_server {

namespace {

bool in_bounds(const TerminalSize& size) {
  return size.columns >= 1 && size.columns <= MAX_COLUMNS && size.rows >= 1 &&
         size.rows <= MAX_ROWS;
}

// Reads the JSON resize message token by token.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool take(char wanted) {
    skip_blanks();
    if (text_.empty() || text_.front() != wanted) return false;
    text_.remove_prefix(1);
    return true;
  }
  // Escapes are not decoded: the value ends at the next quote, and is a view into the message, not
  // a copy.
  std::optional<std::string_view> string() {
    if (!take('"')) return std::nullopt;
    const std::size_t end = text_.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = text_.substr(0, end);
    text_.remove_prefix(end + 1);
    return value;
  }
  std::optional<int> number() {
    skip_blanks();
    int value = 0;
    // from_chars skips no blanks itself and stops at the first character that is no digit: 80.5
    // yields 80 and leaves ".5", which the next take() refuses. A number too large for int is an
    // error.
    const auto [stop, error] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (error != std::errc{}) return std::nullopt;
    text_.remove_prefix(static_cast<std::size_t>(stop - text_.data()));
    return value;
  }
  bool at_end() {
    skip_blanks();
    return text_.empty();
  }

 private:
  void skip_blanks() {
    while (!text_.empty() && (text_.front() == ' ' || text_.front() == '\t' ||
                              text_.front() == '\n' || text_.front() == '\r')) {
      text_.remove_prefix(1);
    }
  }
  std::string_view text_;
};

std::optional<int> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Testing for '=' right after the name keeps "cols" from matching "colsize=90"; the length
    // test before it keeps the index in range.
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
      const std::string_view digits = pair.substr(name.size() + 1);
      int value = 0;
      const auto [stop, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // -1 fails the bounds check, so "cols=8x" refuses the whole target instead of falling back
      // to 80.
      if (error != std::errc{} || stop != digits.data() + digits.size()) return -1;
      return value;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TerminalSize> parse_resize_message(std::string_view text) {
  Reader reader(text);
  if (!reader.take('{')) return std::nullopt;
  std::optional<int> columns;
  std::optional<int> rows;
  for (int member = 0; member < 2; ++member) {
    if (member == 1 && !reader.take(',')) return std::nullopt;
    const std::optional<std::string_view> name = reader.string();
    if (!name || !reader.take(':')) return std::nullopt;
    // An unknown name borrows columns only to give the reference something to bind to; the next
    // line returns before it is written. A repeated name finds its slot filled, so after two
    // passes both are set.
    std::optional<int>& slot = *name == "cols" ? columns : *name == "rows" ? rows : columns;
    if ((*name != "cols" && *name != "rows") || slot) return std::nullopt;
    slot = reader.number();
    if (!slot) return std::nullopt;
  }
  if (!reader.take('}') || !reader.at_end()) return std::nullopt;
  const TerminalSize size{*columns, *rows};
  if (!in_bounds(size)) return std::nullopt;
  return size;
}

std::optional<TerminalSize> size_from_query(std::string_view target) {
  TerminalSize size;
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return size;
  const std::string_view query = target.substr(mark + 1);
  if (const std::optional<int> columns = query_value(query, "cols")) size.columns = *columns;
  if (const std::optional<int> rows = query_value(query, "rows")) size.rows = *rows;
  if (!in_bounds(size)) return std::nullopt;
  return size;
}

}  // namespace vornapp_server
