#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_dialect.h"
#include "platform/terminal/terminfo.h"

namespace vornapp {

// Whether a terminal of this TERM can place the cursor at all ("dumb", unset or empty:
// it cannot).
bool addresses_cursor(std::optional<std::string_view> term);

// Whether a terminal of this TERM shows colours: the video terminals of the VT100 line and
// the "-m"/"-mono" variants do not.
bool shows_colour(std::string_view term);

// Whether cells are shown as on the monochrome adapter: the terminal has no colour, or the
// user asked for none (NO_COLOR set and not empty).
bool wants_monochrome(std::optional<std::string_view> term,
                      std::optional<std::string_view> no_color);

// The video mode the console is given for a terminal of `size`: VIDEO_MODE_TOO_SMALL when
// it cannot hold 80 x 25 cells or place the cursor, monochrome when it has no colour (or the
// user asked for none with NO_COLOR), colour otherwise; judged by the names alone, as for a
// TERM the terminal database does not know.
std::uint8_t video_mode_for(TerminalSize size, std::optional<std::string_view> term,
                            std::optional<std::string_view> no_color);

// Whether TERM names a PC or bulletin-board ANSI terminal, which shows code page 437 bytes
// as they are and speaks ANSI-BBS (see docs/code-map.md for the list and where it comes from).
bool is_cp437_terminal(std::string_view term);

// The character set that the locale's variables name (LC_ALL, else LC_CTYPE, else LANG; the
// part after '.' up to '@'): UTF-8, code page 437, or none for any other ("C", ASCII, ...).
std::optional<CharacterSet> locale_character_set(std::optional<std::string_view> lc_all,
                                                 std::optional<std::string_view> lc_ctype,
                                                 std::optional<std::string_view> lang);

// The variables of the environment that decide how the terminal is spoken to.
struct TerminalEnvironment {
  std::optional<std::string_view> term;
  std::optional<std::string_view> no_color;
  std::optional<std::string_view> lc_all;
  std::optional<std::string_view> lc_ctype;
  std::optional<std::string_view> lang;
  std::optional<std::string_view> ssh_connection;
  std::optional<std::string_view> ssh_tty;
  // VORNAPP_TERM_GUESSED, set where TERM is not the terminal's own word but the guess of
  // whoever started the program (the server, for a telnet caller whose terminal named none).
  std::optional<std::string_view> term_guessed;
};

// What the program knows of its terminal, decided once at the start.
struct TerminalProfile {
  TerminalDialect dialect;
  bool addresses_cursor = false;
  bool monochrome = false;  // no colour, or the user asked for none
  bool remote = false;      // over SSH, or a bulletin-board caller's terminal
  // How long the rest of an escape sequence is waited for (see key_decoder.h).
  Nanoseconds escape_timeout{};
  // TERM was only a guess: its dialect holds until the terminal answers otherwise.
  bool term_guessed = false;
};

// The profile for `environment`, with what the terminal database says of TERM (`entry`,
// none where it does not know the name: then the hand-written lists above decide, as they
// did before the database was asked).
TerminalProfile profile_for(const TerminalEnvironment& environment,
                            const std::optional<TerminfoEntry>& entry);

// Whether the start asks the terminal which character set it shows (the probe of
// start_queries.h): where neither TERM nor the locale has named code page 437, or TERM was
// only a guess, and the terminal places its cursor.
bool asks_character_set(const TerminalProfile& profile);

// The dialect once the terminal has shown its character set (none: no answer in time):
// code page 437 for a single-byte terminal; for UTF-8, a guessed TERM's code page 437 dialect
// gives way to a UTF-8 terminal's. With no answer the dialect stays as it is: a guessed
// TERM is the fallback for a terminal that answers nothing.
TerminalDialect answered_dialect(const TerminalProfile& profile, std::optional<CharacterSet> shown);

// The video mode for a terminal of `size` with `profile`, as video_mode_for above.
std::uint8_t video_mode_for(TerminalSize size, const TerminalProfile& profile);

}  // namespace vornapp
