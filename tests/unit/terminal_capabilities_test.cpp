#include "platform/terminal/terminal_capabilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/terminal/key_decoder.h"

namespace vornapp {
namespace {

// The checks have an order: a screen under 25 x 80 or a terminal that cannot place the cursor is
// too small whatever else is set, then NO_COLOR or a monochrome name gives monochrome, and the
// rest is colour. So 24 x 80 with "vt100" and NO_COLOR is too small, not monochrome.
TEST(TerminalCapabilities, VideoModeFromSizeTermAndNoColor) {
  struct Case {
    // Rows first, then columns. Larger sizes are accepted: 50 x 132 still gives the 80 x 25 mode.
    TerminalSize size;
    // Unset and empty are separate inputs, but both lead to the too small mode, as nothing is
    // known of the terminal.
    std::optional<std::string_view> term;
    std::optional<std::string_view> no_color;
    std::uint8_t mode;
  };
  constexpr Case CASES[] = {
      {{25, 80}, "xterm-256color", std::nullopt, VIDEO_MODE_COLOUR_80X25},
      {{50, 132}, "linux", std::nullopt, VIDEO_MODE_COLOUR_80X25},
      {{25, 80}, "screen", "", VIDEO_MODE_COLOUR_80X25},  // NO_COLOR empty: not asked
      {{25, 80}, "xterm-256color", "1", VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "vt100", std::nullopt, VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "vt220-8bit", std::nullopt, VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "xterm-mono", std::nullopt, VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "linux-m", std::nullopt, VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "vt1000", std::nullopt, VIDEO_MODE_COLOUR_80X25},  // not of the VT100 line
      {{24, 80}, "xterm", std::nullopt, VIDEO_MODE_TOO_SMALL},
      {{25, 79}, "xterm", std::nullopt, VIDEO_MODE_TOO_SMALL},
      {{24, 80}, "vt100", "1", VIDEO_MODE_TOO_SMALL},
      {{25, 80}, "dumb", std::nullopt, VIDEO_MODE_TOO_SMALL},  // cannot place the cursor
      {{25, 80}, std::nullopt, std::nullopt, VIDEO_MODE_TOO_SMALL},
      {{25, 80}, "", std::nullopt, VIDEO_MODE_TOO_SMALL},
  };
  for (const Case& test : CASES) {
    SCOPED_TRACE(std::string(test.term.value_or("(unset)")) + " " + std::to_string(test.size.rows) +
                 "x" + std::to_string(test.size.columns));
    EXPECT_EQ(video_mode_for(test.size, test.term, test.no_color), test.mode);
  }
}

}  // namespace
}  // namespace vornapp

namespace vornapp {
namespace {

// The terminal's dialect, colour, addressing and Esc wait from the environment and from what
// the terminal database says of TERM (none: the database does not know the name).
TEST(TerminalProfile, FromTheEnvironmentAndTheTerminalDatabase) {
  // The number of colours, then whether the cursor can be addressed; -1 stands for a terminal
  // without colours.
  constexpr TerminfoEntry COLOUR{8, true};
  constexpr TerminfoEntry NO_COLOURS{-1, true};
  constexpr TerminfoEntry NO_CURSOR{-1, false};
  struct Case {
    TerminalEnvironment environment;
    // An entry overrides the name lists: "vt1000" is monochrome with NO_COLOURS, but colour when
    // there is no entry and the lists decide.
    std::optional<TerminfoEntry> entry;
    CharacterSet characters;
    std::uint8_t mode;  // at 80 x 25
    // Set by a BBS-style terminal name or a non-empty SSH variable. The character set does not
    // decide it: "xterm" under a CP437 locale is still local.
    bool remote;
  };
  const auto term = [](std::string_view name) {
    TerminalEnvironment environment;
    environment.term = name;
    return environment;
  };
  // Takes the environment by value and returns the changed copy, so calls can be nested to set
  // several variables. With LANG at en_US.IBM437 and LC_ALL at C.UTF-8, the result is UTF-8
  // because LC_ALL is looked at first.
  const auto with = [](TerminalEnvironment environment, auto member, std::string_view value) {
    environment.*member = value;
    return environment;
  };
  using E = TerminalEnvironment;
  // Near misses sit beside the names they resemble: "ansi-mini" and "ansi80x25-raw" begin like
  // "ansi" yet stay UTF-8 and local, so matching on that prefix alone would fail here.
  const Case CASES[] = {
      {term("xterm-256color"), TerminfoEntry{256, true}, CharacterSet::utf8,
       VIDEO_MODE_COLOUR_80X25, false},
      // The database decides colour and addressing where it knows the name ...
      {term("vt1000"), NO_COLOURS, CharacterSet::utf8, VIDEO_MODE_MONOCHROME_80X25, false},
      {term("mystery"), NO_CURSOR, CharacterSet::utf8, VIDEO_MODE_TOO_SMALL, false},
      {with(term("xterm"), &E::no_color, "1"), COLOUR, CharacterSet::utf8,
       VIDEO_MODE_MONOCHROME_80X25, false},
      // ... and the hand-written lists where it does not.
      {term("vt1000"), std::nullopt, CharacterSet::utf8, VIDEO_MODE_COLOUR_80X25, false},
      {term("vt220"), std::nullopt, CharacterSet::utf8, VIDEO_MODE_MONOCHROME_80X25, false},
      {term("dumb"), std::nullopt, CharacterSet::utf8, VIDEO_MODE_TOO_SMALL, false},
      // PC and BBS ANSI terminals: code page 437, and a remote caller.
      {term("syncterm"), std::nullopt, CharacterSet::cp437, VIDEO_MODE_COLOUR_80X25, true},
      {term("ansi-bbs"), std::nullopt, CharacterSet::cp437, VIDEO_MODE_COLOUR_80X25, true},
      {term("ansi"), COLOUR, CharacterSet::cp437, VIDEO_MODE_COLOUR_80X25, true},
      {term("pcansi-25-m"), NO_COLOURS, CharacterSet::cp437, VIDEO_MODE_MONOCHROME_80X25, true},
      {term("ansi.sys-old"), COLOUR, CharacterSet::cp437, VIDEO_MODE_COLOUR_80X25, true},
      {term("ansi-mini"), NO_COLOURS, CharacterSet::utf8, VIDEO_MODE_MONOCHROME_80X25, false},
      {term("cons25l1"), COLOUR, CharacterSet::utf8, VIDEO_MODE_COLOUR_80X25, false},
      {term("ansi80x25-raw"), COLOUR, CharacterSet::utf8, VIDEO_MODE_COLOUR_80X25, false},
      // The locale's character set; LC_ALL before LC_CTYPE before LANG.
      {with(term("xterm"), &E::lang, "en_US.CP437"), COLOUR, CharacterSet::cp437,
       VIDEO_MODE_COLOUR_80X25, false},
      {with(with(term("xterm"), &E::lang, "en_US.IBM437"), &E::lc_all, "C.UTF-8"), COLOUR,
       CharacterSet::utf8, VIDEO_MODE_COLOUR_80X25, false},
      {with(with(term("xterm"), &E::lc_ctype, "de_DE.ibm-437@euro"), &E::lang, "C.UTF-8"), COLOUR,
       CharacterSet::cp437, VIDEO_MODE_COLOUR_80X25, false},
      {with(term("xterm"), &E::lang, "C"), COLOUR, CharacterSet::utf8, VIDEO_MODE_COLOUR_80X25,
       false},
      // Over SSH.
      {with(term("xterm"), &E::ssh_connection, "10.0.0.1 50000 10.0.0.2 22"), COLOUR,
       CharacterSet::utf8, VIDEO_MODE_COLOUR_80X25, true},
      {with(term("xterm"), &E::ssh_tty, "/dev/pts/3"), COLOUR, CharacterSet::utf8,
       VIDEO_MODE_COLOUR_80X25, true},
      {with(term("xterm"), &E::ssh_tty, ""), COLOUR, CharacterSet::utf8, VIDEO_MODE_COLOUR_80X25,
       false},
  };
  for (const Case& test : CASES) {
    SCOPED_TRACE(std::string(test.environment.term.value_or("(unset)")));
    const TerminalProfile profile = profile_for(test.environment, test.entry);
    EXPECT_EQ(profile.dialect.characters, test.characters);
    // The whole dialect must be the BBS one exactly when the characters are code page 437, also
    // when a locale and not the terminal name chose them.
    EXPECT_EQ(profile.dialect == TerminalDialect::ansi_bbs(),
              test.characters == CharacterSet::cp437);
    EXPECT_EQ(video_mode_for({25, 80}, profile), test.mode);
    EXPECT_EQ(profile.remote, test.remote);
    // A remote line gets its own Esc wait, because the bytes of one key sequence can arrive
    // further apart over a network and a lone Esc must not be concluded too early.
    EXPECT_EQ(profile.escape_timeout, test.remote ? REMOTE_ESCAPE_TIMEOUT : ESCAPE_TIMEOUT);
  }
}

// A door's terminal of 0 x 0 counts as 80 x 25 before it gets here; the database's own
// "lines" (24 for "ansi") plays no part in the video mode.
TEST(TerminalProfile, TheDatabaseAnswersForRealNamesAndKnowsNothingOfSizes) {
  // Guarded, since a machine may have no entry for "xterm"; 8 is a lower bound because installed
  // entries differ in their number of colours.
  if (const std::optional<TerminfoEntry> xterm = look_up_terminfo("xterm")) {
    EXPECT_GE(xterm->colours, 8);
    EXPECT_TRUE(xterm->addresses_cursor);
  }
  EXPECT_EQ(look_up_terminfo("no-such-terminal-anywhere"), std::nullopt);
  EXPECT_EQ(look_up_terminfo(""), std::nullopt);
  TerminalEnvironment ansi;
  ansi.term = "ansi";
  // Not guarded: colour is expected whether the database knows "ansi" or the lists have to answer.
  // The size is passed in, so the entry's own 24 lines cannot make it too small.
  EXPECT_EQ(video_mode_for({25, 80}, profile_for(ansi, look_up_terminfo("ansi"))),
            VIDEO_MODE_COLOUR_80X25);
}

// The start's character set question, and what the answer (or its absence) makes of the
// dialect: a TERM that names code page 437 is asked only where it was a guess, and only a
// guessed TERM gives its dialect up to a UTF-8 answer; no answer leaves every dialect as it
// was, so a guess is the fallback for a terminal that answers nothing.
TEST(TerminalProfile, TheCharacterSetAnswerAndAGuessedTerm) {
  constexpr TerminfoEntry COLOUR{8, true};
  constexpr TerminalDialect UTF8_TERMINAL{};
  constexpr TerminalDialect SINGLE_BYTE_XTERM{CharacterSet::cp437, false, true, true, true};
  constexpr TerminalDialect UTF8_AFTER_A_GUESS{CharacterSet::utf8, false, true, true, false};
  const auto environment = [](std::string_view term, std::optional<std::string_view> guessed) {
    TerminalEnvironment made;
    made.term = term;
    made.term_guessed = guessed;
    return made;
  };
  struct Case {
    const char* name;
    TerminalEnvironment environment;
    bool asks;
    std::optional<CharacterSet> shown;
    TerminalDialect dialect;
  };
  const Case CASES[] = {
      {"xterm, UTF-8", environment("xterm", std::nullopt), true, CharacterSet::utf8, UTF8_TERMINAL},
      {"xterm, single-byte", environment("xterm", std::nullopt), true, CharacterSet::cp437,
       SINGLE_BYTE_XTERM},
      {"xterm, silent", environment("xterm", std::nullopt), true, std::nullopt, UTF8_TERMINAL},
      {"xterm guessed, silent", environment("xterm", "1"), true, std::nullopt, UTF8_TERMINAL},
      {"ansi named", environment("ansi", std::nullopt), false, std::nullopt,
       TerminalDialect::ansi_bbs()},
      {"ansi named, guess empty", environment("ansi", ""), false, std::nullopt,
       TerminalDialect::ansi_bbs()},
      {"ansi guessed, silent", environment("ansi", "1"), true, std::nullopt,
       TerminalDialect::ansi_bbs()},
      {"ansi guessed, single-byte", environment("ansi", "1"), true, CharacterSet::cp437,
       TerminalDialect::ansi_bbs()},
      {"ansi guessed, UTF-8", environment("ansi", "1"), true, CharacterSet::utf8,
       UTF8_AFTER_A_GUESS},
  };
  for (const Case& test : CASES) {
    SCOPED_TRACE(test.name);
    const TerminalProfile profile = profile_for(test.environment, COLOUR);
    EXPECT_EQ(asks_character_set(profile), test.asks);
    EXPECT_EQ(answered_dialect(profile, test.shown), test.dialect);
  }
  // A terminal that cannot place its cursor is not asked, guessed or not.
  EXPECT_FALSE(asks_character_set(profile_for(environment("dumb", "1"), TerminfoEntry{-1, false})));
}

}  // namespace
}  // namespace vornapp
