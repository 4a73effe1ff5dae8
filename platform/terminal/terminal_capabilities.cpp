#include "platform/terminal/terminal_capabilities.h"

#include <array>
#include <initializer_list>
#include <string>

#include "platform/letter_case.h"
#include "platform/platform.h"
#include "platform/screen_memory.h"
#include "platform/terminal/key_decoder.h"

namespace vornapp {

namespace {

// Terminals without colour, with any "-variant" after the name ("vt220-8bit").
constexpr std::array<std::string_view, 8> MONOCHROME_TERMINALS = {
    "vt52", "vt100", "vt102", "vt220", "vt320", "vt420", "vt520", "dumb"};
// The terminfo suffixes of monochrome variants ("xterm-mono", "linux-m").
constexpr std::array<std::string_view, 2> MONOCHROME_SUFFIXES = {"-m", "-mono"};

bool names(std::string_view term, std::string_view name) {
  return term == name || (term.starts_with(name) && term[name.size()] == '-');
}

// PC and bulletin-board ANSI terminals, by the names they give in TERM: the BBS terminals'
// own names, and the terminfo entries of PC ANSI terminals whose line drawing ("acsc") is
// code page 437 bytes: "ansi" (ansi/pc-term), ANSI.SYS, the "ibm-pc terminal programs"
// (pcansi) and the FreeBSD console in its 25-line ANSI mode, with their monochrome forms.
constexpr std::array<std::string_view, 20> CP437_TERMINALS = {
    "syncterm", "netrunner", "ansi-bbs", "ansi",       "ansi-m",    "ansi-mono",     "ansi.sysk",
    "ansisysk", "ansi25",    "ansi25m",  "ansi33",     "ansi33m",   "ansi43",        "ansi43m",
    "cons25",   "cons25-m",  "ansis",    "ansis-mono", "ansi80x25", "ansi80x25-mono"};
// Names that count with any "-variant" after them ("pcansi-25-m", "ansi.sys-old"). Other
// "ansi-" names ("ansi-generic", "ansi-mini") are any ANSI terminal, not a PC's.
constexpr std::array<std::string_view, 2> CP437_TERMINAL_FAMILIES = {"pcansi", "ansi.sys"};

bool is_set(std::optional<std::string_view> value) {
  return value && !value->empty();
}

std::string_view first_set(std::initializer_list<std::optional<std::string_view>> variables) {
  for (const std::optional<std::string_view>& value : variables) {
    if (is_set(value)) return *value;
  }
  return {};
}

}  // namespace

bool addresses_cursor(std::optional<std::string_view> term) {
  return is_set(term) && *term != "dumb";
}

bool shows_colour(std::string_view term) {
  for (std::string_view name : MONOCHROME_TERMINALS) {
    if (names(term, name)) return false;
  }
  for (std::string_view suffix : MONOCHROME_SUFFIXES) {
    if (term.ends_with(suffix)) return false;
  }
  return true;
}

bool wants_monochrome(std::optional<std::string_view> term,
                      std::optional<std::string_view> no_color) {
  return is_set(no_color) || !term || !shows_colour(*term);
}

bool is_cp437_terminal(std::string_view term) {
  for (std::string_view name : CP437_TERMINALS) {
    if (term == name) return true;
  }
  for (std::string_view family : CP437_TERMINAL_FAMILIES) {
    if (names(term, family)) return true;
  }
  return false;
}

std::optional<CharacterSet> locale_character_set(std::optional<std::string_view> lc_all,
                                                 std::optional<std::string_view> lc_ctype,
                                                 std::optional<std::string_view> lang) {
  std::string_view locale = first_set({lc_all, lc_ctype, lang});
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view charset = locale.substr(dot + 1);
  charset = charset.substr(0, charset.find('@'));
  // "UTF-8", "utf8"; "CP437", "IBM437", "437".
  std::string letters;
  for (const char c : charset) {
    if (c != '-' && c != '_') letters += c;
  }
  if (same_in_any_case(letters, "utf8")) return CharacterSet::utf8;
  if (same_in_any_case(letters, "cp437") || same_in_any_case(letters, "ibm437") ||
      letters == "437") {
    return CharacterSet::cp437;
  }
  return std::nullopt;
}

TerminalProfile profile_for(const TerminalEnvironment& environment,
                            const std::optional<TerminfoEntry>& entry) {
  TerminalProfile profile;
  const std::string_view term = environment.term.value_or("");
  const bool bbs_terminal = is_cp437_terminal(term);
  const bool cp437 = bbs_terminal || locale_character_set(environment.lc_all, environment.lc_ctype,
                                                          environment.lang) == CharacterSet::cp437;
  if (cp437) profile.dialect = TerminalDialect::ansi_bbs();
  if (entry) {
    profile.addresses_cursor = entry->addresses_cursor;
    profile.monochrome = is_set(environment.no_color) || entry->colours < 8;
  } else {
    profile.addresses_cursor = addresses_cursor(environment.term);
    profile.monochrome = wants_monochrome(environment.term, environment.no_color);
  }
  // A BBS caller's terminal is at the far end of a link; a code page 437 locale alone says
  // nothing of where the terminal is.
  profile.remote =
      bbs_terminal || is_set(environment.ssh_connection) || is_set(environment.ssh_tty);
  profile.escape_timeout = profile.remote ? REMOTE_ESCAPE_TIMEOUT : ESCAPE_TIMEOUT;
  profile.term_guessed = is_set(environment.term_guessed);
  return profile;
}

bool asks_character_set(const TerminalProfile& profile) {
  return profile.addresses_cursor &&
         (profile.dialect.characters == CharacterSet::utf8 || profile.term_guessed);
}

TerminalDialect answered_dialect(const TerminalProfile& profile,
                                 std::optional<CharacterSet> shown) {
  TerminalDialect dialect = profile.dialect;
  if (shown == CharacterSet::cp437) dialect.characters = CharacterSet::cp437;
  if (shown == CharacterSet::utf8 && profile.term_guessed &&
      dialect.characters == CharacterSet::cp437) {
    // The keyboard protocol was not asked; the keys come as legacy sequences.
    dialect = TerminalDialect{};
    dialect.asks_keyboard_protocol = false;
  }
  return dialect;
}

std::uint8_t video_mode_for(TerminalSize size, const TerminalProfile& profile) {
  if (size.rows < SCREEN_ROWS || size.columns < SCREEN_COLUMNS || !profile.addresses_cursor) {
    return VIDEO_MODE_TOO_SMALL;
  }
  return profile.monochrome ? VIDEO_MODE_MONOCHROME_80X25 : VIDEO_MODE_COLOUR_80X25;
}

std::uint8_t video_mode_for(TerminalSize size, std::optional<std::string_view> term,
                            std::optional<std::string_view> no_color) {
  TerminalEnvironment environment;
  environment.term = term;
  environment.no_color = no_color;
  return video_mode_for(size, profile_for(environment, std::nullopt));
}

}  // namespace vornapp
