// The harness itself, against small shell programs: what reaches the emulator, what the
// emulated terminal answers, sizes, signals, and a run with no terminal.
#include "tests/e2e/support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/support/control_sequence_log.h"
#include "tests/e2e/support/detached_run.h"
#include "tests/e2e/support/terminal_restore_check.h"

namespace vornapp::e2e {
namespace {

// Each test hands a small script to `/bin/sh -c` and runs it in a `PtySession`, whose emulator
// turns the output into a screen. The tests wait for text before they resize or signal, so the
// script is known to have got that far, and wait for the exit before they check final results. The
// last two tests start no process and feed bytes straight to the emulator and the sequence log.
SessionOptions shell(const std::string& script) {
  SessionOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(PtySession, ShowsColouredUtf8TextAndReportsTheExit) {
  // The octal bytes 342 226 222 are E2 96 92, the UTF-8 form of U+2592. Colour 94 is bright blue,
  // 8 + 4 = 12, and 41 is red, 1.
  PtySession session(shell("printf '\\033[2;5H\\033[94;41m\\342\\226\\222A\\033[0m'; exit 3"));
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 3);
  const TerminalCell shade = session.screen().cell(2, 5);
  EXPECT_EQ(shade.character, U'\u2592');
  EXPECT_EQ(shade.foreground, 12);
  EXPECT_EQ(shade.background, 1);
  EXPECT_EQ(session.screen().cell(2, 6).character, U'A');
  EXPECT_EQ(session.screen().cell(2, 7).foreground, DEFAULT_COLOUR);
  EXPECT_TRUE(session.screen().pen_is_default());
}

// The program asks for the keyboard protocol, then for the device attributes, and prints
// the answers it read as hexadecimal.
TEST(PtySession, AnswersQueriesInTheOrderAsked) {
  // Raw mode lets `head` get the answers without a line end, and `-echo` keeps them off the
  // screen. `$0` is the first argument after the script: the number of bytes to read before
  // ending.
  const std::string script =
      "stty raw -echo; printf '\\033[?u\\033[c'; head -c $0 | od -An -tx1 | tr -d ' \\n'";
  SessionOptions without = shell(script);
  without.argv.push_back("7");
  PtySession plain(without);
  ASSERT_TRUE(plain.wait_exit());
  EXPECT_EQ(plain.screen().row_text(1).substr(0, 14), "1b5b3f313b3263");  // ESC [ ? 1 ; 2 c

  SessionOptions with = shell(script);
  // ESC [ ? 0 u is 5 bytes and the attributes answer 7, so 12 bytes print as 24 hexadecimal
  // digits.
  with.argv.push_back("12");
  with.answer_keyboard_protocol_query = true;
  PtySession knowing(with);
  ASSERT_TRUE(knowing.wait_exit());
  EXPECT_EQ(knowing.screen().row_text(1).substr(0, 24), "1b5b3f30751b5b3f313b3263");
  EXPECT_EQ(knowing.sequences().keyboard_protocol_queries(), 1);
}

TEST(PtySession, ResizesTheTerminalAndTypesKeys) {
  PtySession session(shell("stty size; read line; stty size; echo \"got $line\""));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("25 80"); }));
  // The script is blocked in `read` here, so its second `stty size` can only run after the resize.
  session.resize(20, 70);
  ASSERT_TRUE(session.send("hello\r"));
  ASSERT_TRUE(session.wait_exit());
  EXPECT_TRUE(session.screen().contains("20 70"));
  EXPECT_TRUE(session.screen().contains("got hello"));
}

TEST(PtySession, SignalsTheProgramAndGivesUpAtTheTimeout) {
  PtySession session(shell("echo ready; read line"));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("ready"); }));
  // Running out of time gives an empty status and leaves the program running, so a later wait can
  // still collect its exit.
  EXPECT_FALSE(session.wait_exit(Milliseconds(50)));
  session.send_signal(SIGTERM);
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->killed_by(SIGTERM)) << status->describe();
}

TEST(PtySession, RunsAProgramWithNoTerminal) {
  const DetachedResult result = run_detached({"/bin/sh", "-c", "tty; echo oops >&2; exit 4"});
  ASSERT_TRUE(result.status);
  EXPECT_EQ(result.status->code(), 4);
  EXPECT_EQ(result.standard_output, "not a tty\n");
  EXPECT_EQ(result.standard_error, "oops\n");
}

TEST(TerminalRestoreCheck, NamesWhatAProgramLeftChanged) {
  PtySession clean(shell("printf '\\033[?25l\\033[31mx\\033[0m\\033[?25h'"));
  ASSERT_TRUE(clean.wait_exit());
  EXPECT_EQ(terminal_restore_problems(clean), "");

  // The one `?25l` accounts for the first two lines of the report, and `stty raw -echo` for all
  // the line settings.
  PtySession careless(shell("stty raw -echo; printf '\\033[?25l\\033[?7l\\033[>1u\\033[31m'"));
  ASSERT_TRUE(careless.wait_exit());
  EXPECT_EQ(terminal_restore_problems(careless),
            "the cursor is hidden\n"
            "the last cursor mode set hides it\n"
            "autowrap is left off\n"
            "the colours and attributes are not reset\n"
            "keyboard protocol flags pushed 1 more time(s) than popped\n"
            "line setting ICANON is off\n"
            "line setting ECHO is off\n"
            "line setting ISIG is off\n"
            "line setting ICRNL is off\n"
            "line setting IXON is off\n"
            "line setting OPOST is off\n");
}

// A read from the terminal may end in the middle of a character.
TEST(TerminalEmulator, JoinsACharacterSplitAcrossReads) {
  TerminalEmulator terminal(2, 10);
  // The pieces cut U+2592 after each of its bytes and U+00E9 (C3 A9) in the middle. "A" is a
  // literal of its own because `\xa9A` would be read as one longer hexadecimal escape.
  for (const std::string_view piece : {"\xe2", "\x96", "\x92\xc3",
                                       "\xa9"
                                       "A"}) {
    terminal.feed(piece);
  }
  EXPECT_EQ(terminal.row_text(1).substr(0, 6), "\u2592\u00e9A");
}

TEST(ControlSequenceLog, KeepsTheLastModesAndTheKeyboardStack) {
  ControlSequenceLog log;
  int queries = 0;
  for (const char byte : std::string_view(
           "\x1b[?7;25l\x1b]0;\x1b[?7h\x07"  // modes off; a title holding look-alike text
           "\x1b[?u\x1b[>11u\x1b[>1u\x1b[<u\x1b[?2026h\x1b[?2026l\x1b[?25h")) {
    queries += log.take(byte) == ControlSequenceLog::Seen::keyboard_protocol_query;
  }
  // The `?7h` inside the title is text, so autowrap stays off.
  EXPECT_EQ(log.private_mode(7), false);
  EXPECT_EQ(log.private_mode(25), true);
  EXPECT_EQ(log.private_mode(2026), false);
  EXPECT_EQ(log.times_set(2026), 1);
  EXPECT_EQ(log.private_mode(1049), std::nullopt);
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(log.keyboard_protocol_pushes(), 2);
  EXPECT_EQ(log.keyboard_protocol_depth(), 1);
  // Flags 11 and then 1 are pushed and one entry is popped: depth 2 - 1 = 1. The last pushed value
  // stays 1 although that entry is gone.
  EXPECT_EQ(log.last_pushed_keyboard_flags(), 1);
}

}  // namespace
}  // namespace vornapp::e2e
