// Input no keyboard sends: sequences the decoder does not know or that break off, bytes that
// are not UTF-8, a long paste with the window resized in the middle. The program must go on
// as before, take the keys that follow, keep its memory bounded and give the terminal back.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <string_view>

#include "screen/pictures/pictures.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/process_status.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/terminal_restore_check.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

// None of it is Enter, and it does not end on a lone ESC (which would join the next key).
constexpr std::string_view MALFORMED_INPUT =
    "\x1b[999;999~"  // a function key no keyboard has
    "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25Z"
    "\x1b[99999999999999999999A"                             // a count beyond any integer
    "\x1b[?1;2;3x"                                           // a private sequence nobody sends
    "\x1b[<0;10;10M\x1b[M !!"                                // mouse reports, SGR and legacy
    "\x1b[200~pasted\x1b[201~"                               // bracketed paste markers
    "\x1b]52;c;aGVsbG8=\x07\x1bP1$r0m\x1b\\"                 // a string sequence and a device reply
    "\x1bO\x1bOZ\x1b[\x1b\x1bq"                              // sequences broken off by the next ESC
    "\x1b[?0u\x1b[?1;2c"                                     // replies that come far too late
    "\xff\xfe\xc0\xaf\xe2\x82z\xed\xa0\x80\xf4\x90\x80\x80"  // not UTF-8
    "\x80\x9b\x8f\x90\x9c"                                   // C1 controls as bare bytes
    "\xc3\xa9\xe2\x82\xac\xe2\x86\x92\xf0\x9f\x98\x80"       // é € → and an emoji
    "plain text";

// A paste of `bytes` bytes of text: words, accented and unmappable characters, bytes that are
// not UTF-8, tabs. No ESC, no control key the program acts on.
std::string long_paste(std::size_t bytes) {
  static constexpr std::string_view PIECES[] = {"the quick brown fox ",
                                                "\xc3\xa9t\xc3\xa9 ",
                                                "\xe2\x82\xac\xe2\x98\x83 ",
                                                "\xff\xfe",
                                                "\xe2\x82 ",
                                                "\t",
                                                "0123456789",
                                                "\xc0\xaf",
                                                "~!@#$%^&*()_+{}|:\"<>? "};
  std::string paste;
  for (std::size_t piece = 0; paste.size() < bytes; ++piece) {
    paste += PIECES[piece % std::size(PIECES)];
  }
  paste.resize(bytes);
  return paste;
}

// How much the program's resident memory may grow over the paste: the paste itself is
// 100 KB, the keyboard buffer a few thousand keys.
constexpr long GROWTH_LIMIT_KILOBYTES = 64 * 1024;

class TerminalInput : public ::testing::TestWithParam<bool> {};

TEST_P(TerminalInput, MalformedSequencesAtTheTitleScreenAreIgnored) {
  PtySession session(vornapp_options(GetParam()));
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(MALFORMED_INPUT));

  const int before = prompt_words_column(session.screen());
  ASSERT_TRUE(session.wait_until([&] {
    const int now = prompt_words_column(session.screen());
    return now != 0 && now != before;
  })) << "the prompt stopped";
  EXPECT_EQ(
      first_difference(session.screen(), screen_of(SPLASH_SCREEN), {.skipped_rows = {PROMPT_ROW}}),
      "");

  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }))
      << first_difference(session.screen(), menu_with_highlight(1));
  session.send_signal(SIGTERM);
  ASSERT_TRUE(session.wait_exit());
  EXPECT_EQ(terminal_restore_problems(session), "");
}

TEST_P(TerminalInput, ALongPasteWithAResizeLeavesTheMenuWorking) {
  PtySession session(vornapp_options(GetParam()));
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));
  const std::optional<long> memory_before = resident_kilobytes(session.pid());
  ASSERT_TRUE(memory_before);

  const std::string paste = long_paste(100 * 1024);
  const std::size_t half = paste.size() / 2;
  ASSERT_TRUE(session.send(std::string_view(paste).substr(0, half)));
  session.resize(30, 100);
  ASSERT_TRUE(session.send(std::string_view(paste).substr(half)));
  session.resize(25, 80);

  // The arrow comes after the whole paste: once it has moved the highlight, all was read.
  ASSERT_TRUE(session.send(keys.down));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(2)); }))
      << first_difference(session.screen(), menu_with_highlight(2));
  const std::optional<long> memory_after = resident_kilobytes(session.pid());
  ASSERT_TRUE(memory_after);
  EXPECT_LT(*memory_after - *memory_before, GROWTH_LIMIT_KILOBYTES)
      << "from " << *memory_before << " kB to " << *memory_after << " kB";

  session.send_signal(SIGTERM);
  ASSERT_TRUE(session.wait_exit());
  EXPECT_EQ(terminal_restore_problems(session), "");
}

// Key reports that tell the locks wrongly, each followed by a well-formed one: the lock state
// must stay as the terminal has it, so the arrows still move the highlight after each.
TEST_P(TerminalInput, MalformedKeyReportsAtTheMenuLeaveTheArrowsWorking) {
  PtySession session(vornapp_options(GetParam()));
  ASSERT_TRUE(wait_for_title_prompt(session));
  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));

  // A Down with a modifiers value that would set both lock bits, then a plain Down.
  ASSERT_TRUE(session.send("\x1b[1;200B\x1b[B"));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(2)); }))
      << first_difference(session.screen(), menu_with_highlight(2));
  ASSERT_TRUE(session.send(keys.up));
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));
  // Keyboard protocol reports of the letter a: past the modifiers' range, then Caps Lock.
  int item = 1;
  for (const std::string_view reports : {"\x1b[97;4294967295u\x1b[97u", "\x1b[97;65u\x1b[97;1u"}) {
    ASSERT_TRUE(session.send(reports));
    item = item == 1 ? 2 : 1;
    ASSERT_TRUE(session.send(item == 2 ? keys.down : keys.up));
    ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(item)); }))
        << "after " << reports.substr(1) << ": "
        << first_difference(session.screen(), menu_with_highlight(item));
  }
  session.send_signal(SIGTERM);
  ASSERT_TRUE(session.wait_exit());
}

// Caps Lock on when the program starts counts as off, as start-up switched it off; switching
// it off then leaves it off, and the arrows keep moving the highlight.
TEST(CapsLockOnAtTheStart, SwitchedOffLeavesTheArrowsWorking) {
  PtySession session(vornapp_options(true));
  ASSERT_TRUE(wait_for_title_prompt(session));
  ASSERT_TRUE(session.send("\x1b[13;65u"));  // Enter, with Caps Lock on
  ASSERT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(1)); }));
  ASSERT_TRUE(session.send("\x1b[57358;1u"));  // the Caps Lock key, leaving it off
  ASSERT_TRUE(session.send("\x1b[B"));         // a plain Down
  EXPECT_TRUE(session.wait_until([&] { return shows(session, menu_with_highlight(2)); }))
      << first_difference(session.screen(), menu_with_highlight(2));
  session.send_signal(SIGTERM);
  ASSERT_TRUE(session.wait_exit());
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalInput, ::testing::Bool(),
                         [](const auto& test) { return keyboard_name(test.param); });

}  // namespace
}  // namespace vornapp::e2e
