/*
 * Finds the prompt's words in their row of the terminal, wherever they start, and checks that row
 * against the picture. The search looks at characters alone; the full check takes the column it
 * found and compares colours as well.
 */
#include "tests/e2e/support/splash_prompt.h"

#include "tests/e2e/support/screen_match.h"

namespace vornapp::e2e {

namespace {

bool words_at(const TerminalEmulator& terminal, int column) {
  // Words of 10 characters, say, could start no later than column 71 of 80.
  if (column + PROMPT_WORDS_LENGTH - 1 > terminal.columns()) return false;
  for (int at = 0; at < PROMPT_WORDS_LENGTH; ++at) {
    if (terminal.cell(PROMPT_ROW, column + at).character != PROMPT_WORDS[at]) return false;
  }
  return true;
}

}  // namespace

int prompt_words_column(const TerminalEmulator& terminal) {
  for (int column = 1; column <= terminal.columns(); ++column) {
    if (words_at(terminal, column)) return column;
  }
  // Columns start at 1, which leaves 0 free to mean not found.
  return 0;
}

bool wait_for_title_prompt(PtySession& session) {
  return session.wait_until([&] { return prompt_words_column(session.screen()) != 0; });
}

std::string prompt_row_problems(const TerminalEmulator& terminal, const ScreenImage& picture) {
  const int words = prompt_words_column(terminal);
  if (words == 0) return "the prompt's words are not in row 23: \"" + terminal.row_text(23) + "\"";
  std::string problems;
  // A narrower terminal is checked over its own width, and differences are gathered instead of
  // stopping at the first.
  for (int column = 1; column <= std::min(terminal.columns(), SCREEN_COLUMNS); ++column) {
    const bool in_words = column >= words && column < words + PROMPT_WORDS_LENGTH;
    // Outside the words a blank is expected, so only the picture's background counts there.
    const Cell expected =
        in_words ? Cell{static_cast<std::uint8_t>(PROMPT_WORDS[column - words]), PROMPT_ATTRIBUTE}
                 : Cell{' ', picture.cell(PROMPT_ROW, column).attribute};
    const std::string difference = cell_difference(terminal, PROMPT_ROW, column, expected);
    if (!difference.empty()) problems += difference + "\n";
  }
  return problems;
}

}  // namespace vornapp::e2e
