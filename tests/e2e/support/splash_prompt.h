#pragma once

#include <string>

#include "screen/screen_image.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/terminal_emulator.h"

namespace vornapp::e2e {

inline constexpr int PROMPT_ROW = 23;
inline constexpr char32_t PROMPT_WORDS[] = U"Press Enter!";
inline constexpr int PROMPT_WORDS_LENGTH = 12;
// The prompt's colour: light magenta (PC 13) on black.
inline constexpr std::uint8_t PROMPT_ATTRIBUTE = 0x0D;

// The column where the words "Press Enter!" start in the prompt's row; 0 if not there.
int prompt_words_column(const TerminalEmulator& terminal);

// Waits until the title screen shows the prompt's words; false if they never come.
bool wait_for_title_prompt(PtySession& session);

// What is wrong with the prompt's row: the words not there once, not in the prompt's
// colour, or any other cell not blank on the background `picture` has there. Empty if right.
std::string prompt_row_problems(const TerminalEmulator& terminal, const ScreenImage& picture);

}  // namespace vornapp::e2e
