// The program on a code page 437 terminal, through a real converter between code page 437
// and UTF-8 (luit) in front of the same emulator as every other end-to-end test: every
// picture, the menu's moves and a whole form show the same cells as in UTF-8 mode, answers
// typed in UTF-8 on the outer side arrive in the file as their code page 437 bytes, and the
// program's own bytes keep to what a PC ANSI terminal knows.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "forms/form_fields.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/form_screen.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/temporary_directory.h"
#include "tests/e2e/support/terminal_restore_check.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

// Debian's luit, as scripts/install-build-deps provides it.
constexpr const char* LUIT = VORNAPP_LUIT;

// vornapp started by luit, which shows its code page 437 output to the emulator as UTF-8 and
// passes the emulator's UTF-8 keys on as code page 437. TERM names a BBS terminal, or (as
// PuTTY set to code page 437 says) xterm, where the program asks the terminal what it shows.
SessionOptions through_luit(const TemporaryDirectory& directory, const char* term = "ansi-bbs") {
  SessionOptions options = vornapp_options();
  options.argv = {LUIT, "-encoding", "CP437", "--", VORNAPP_EXECUTABLE};
  options.set_environment = {{"TERM", term}, {"LC_ALL", "C.UTF-8"}};
  options.working_directory = directory.path().string();
  return options;
}

// The program alone on a pseudo-terminal, its bytes as a code page 437 terminal gets them.
SessionOptions bbs_terminal(const TemporaryDirectory& directory) {
  SessionOptions options = vornapp_options();
  options.set_environment = {{"TERM", "syncterm"}};
  options.working_directory = directory.path().string();
  return options;
}

// Waits for the title with its prompt, Enter, and the menu with item 1 lit.
void reach_menu(PtySession& session) {
  ASSERT_EQ(wait_for_screen(session, screen_of(SPLASH_SCREEN), {.skipped_rows = {PROMPT_ROW}}), "");
  ASSERT_TRUE(wait_for_title_prompt(session));
  EXPECT_EQ(prompt_row_problems(session.screen(), SPLASH_SCREEN), "");
  ASSERT_TRUE(session.send("\r"));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");
}

// Answers beyond ASCII (0x82 e acute, 0x81 u diaeresis, 0x9C pound, 0xE1 sharp s, 0xB0 and
// 0xDB a shade and a block) among plain ones, one a field of the courier form.
const std::vector<std::string> ANSWERS = {"Gr\x81n",
                                          "19",
                                          "M",
                                          "555-014-2281",
                                          "Ren\x82 Lagrange",
                                          "7",
                                          "Stra\xE1\x65",
                                          "\xB0\xDB\xB0",
                                          "Lounge",
                                          "Kestrel",
                                          "",
                                          "Freon",
                                          "12",
                                          "300",
                                          "YES",
                                          "\x9C 5",
                                          "Second line",
                                          "",
                                          "caf\x82",
                                          "na\x8Bve",
                                          "a+b=c",
                                          "\x81\x82\x83",
                                          "bye"};

// TERM naming a BBS terminal, and xterm on a terminal found to show code page 437.
class CodePage437Terminal : public ::testing::TestWithParam<const char*> {};

TEST_P(CodePage437Terminal, ShowsThePicturesTheMenuAndAWholeFormAsInUtf8) {
  TemporaryDirectory directory;
  PtySession session(through_luit(directory, GetParam()));
  ASSERT_NO_FATAL_FAILURE(reach_menu(session));
  ASSERT_TRUE(session.send("\x1b[B"));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(2)), "");
  ASSERT_TRUE(session.send("\x1b[A"));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");
  ASSERT_TRUE(session.send("\r"));

  FormScreen screen(COURIER_SCREEN, /*ticks=*/false);
  ASSERT_EQ(ANSWERS.size(), COURIER_FIELDS.size());
  const TypedKeys keys = keys_for(session);  // typed in UTF-8 on luit's outer side
  for (std::size_t at = 0; at < COURIER_FIELDS.size(); ++at) {
    const FieldSpec& field = COURIER_FIELDS[at];
    std::string difference;
    ASSERT_TRUE(session.wait_until([&] {
      const TerminalCursor cursor = session.screen().cursor();
      difference = first_difference(session.screen(), screen.expected());
      return cursor.visible && cursor.row == field.row && cursor.column == field.column &&
             difference.empty();
    })) << "field "
        << at + 1 << ": " << difference;
    ASSERT_TRUE(session.send(keys.text(ANSWERS[at]) + keys.enter));
    screen.answer(field, ANSWERS[at]);
  }
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(first_difference(session.screen(), screen.expected()), "");

  const std::string file = courier_file(ANSWERS);
  // The name in UTF-8, as the file system's names are; the lines in code page 437.
  EXPECT_EQ(directory.entries(), std::set<std::string>{"GR\xC3\xBCN.APP"});
  EXPECT_EQ(directory.read("GR\xC3\xBCN.APP"), file);
}

INSTANTIATE_TEST_SUITE_P(Term, CodePage437Terminal, ::testing::Values("ansi-bbs", "xterm"),
                         [](const auto& test) {
                           return std::string(test.param) == "xterm" ? "XtermAsked" : "AnsiBbs";
                         });

// PuTTY set to code page 437 says TERM=xterm; here its answer to the start's cursor report
// comes only after the start stopped waiting, as behind a loaded converter or link. The
// program starts in UTF-8, which such a terminal shows as other characters; the late answer
// brings code page 437 and the whole picture, and is no key: the title waits for Enter.
TEST(CodePage437Terminal, AnAnswerThatComesLateBringsCodePage437AndTheWholePicture) {
  TemporaryDirectory directory;
  SessionOptions options = through_luit(directory, "xterm");
  options.answers_queries = false;  // the answers are sent by hand, late
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  const MatchOptions without_prompt{.skipped_rows = {PROMPT_ROW}};
  EXPECT_NE(first_difference(session.screen(), screen_of(SPLASH_SCREEN), without_prompt), "")
      << "UTF-8 on a code page 437 terminal";
  ASSERT_TRUE(session.send("\x1b[2;3R\x1b[?1;2c"));  // ç took two cells: a single-byte terminal
  ASSERT_EQ(wait_for_screen(session, screen_of(SPLASH_SCREEN), without_prompt), "");
  ASSERT_TRUE(wait_for_title_prompt(session));
  EXPECT_EQ(prompt_row_problems(session.screen(), SPLASH_SCREEN), "");
  ASSERT_TRUE(session.send("\r"));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");
}

TEST(CodePage437Terminal, ShowsTheSiteFormPictureAsInUtf8) {
  TemporaryDirectory directory;
  PtySession session(through_luit(directory));
  ASSERT_NO_FATAL_FAILURE(reach_menu(session));
  ASSERT_TRUE(session.send("\x1b[B"));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(2)), "");
  ASSERT_TRUE(session.send("\r"));
  const FormScreen screen(SITE_SCREEN, /*ticks=*/true);
  const FieldSpec& first = SITE_FIELDS[0];
  std::string difference;
  EXPECT_TRUE(session.wait_until([&] {
    const TerminalCursor cursor = session.screen().cursor();
    difference = first_difference(session.screen(), screen.expected());
    return cursor.visible && cursor.row == first.row && cursor.column == first.column &&
           difference.empty();
  })) << difference;
}

// Every byte the program sends a code page 437 terminal, from the start through the menu
// into a form and out by SIGTERM: no UTF-8 form of a code page character, no SGR 90-97 or
// 100-107, no private mode but autowrap (7) and the cursor (25), no query, no character set
// designation or shift, no synchronized output, no keyboard protocol.
TEST(CodePage437Terminal, SendsOnlyWhatAPcAnsiTerminalKnows) {
  TemporaryDirectory directory;
  PtySession session(bbs_terminal(directory));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("Press Enter!"); }));
  ASSERT_TRUE(session.send("\r"));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("Courier Application"); }));
  ASSERT_TRUE(session.send("\x1b[B\r"));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().cursor().visible; }));
  session.send_signal(SIGTERM);  // the emergency restore's bytes are checked too
  ASSERT_TRUE(session.wait_exit().has_value());

  const std::string& bytes = session.output();
  std::string problems;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    // The UTF-8 lead bytes of the box drawing, block and shade characters, the dot and the
    // tick (U+2500-U+25FF, U+00B7, U+221A) followed by their continuation bytes.
    if (at + 2 < bytes.size() && byte == 0xE2 &&
        (static_cast<unsigned char>(bytes[at + 1]) == 0x94 ||
         static_cast<unsigned char>(bytes[at + 1]) == 0x95 ||
         static_cast<unsigned char>(bytes[at + 1]) == 0x96) &&
        (static_cast<unsigned char>(bytes[at + 2]) & 0xC0) == 0x80) {
      problems += "UTF-8 at " + std::to_string(at) + "\n";
    }
    if (byte == 0x0E || byte == 0x0F) problems += "a shift byte\n";
    if (byte != 0x1B) continue;
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      problems += "ESC " + bytes.substr(at + 1, 1) + "\n";
      continue;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    const std::string parameters = bytes.substr(at + 2, end - at - 2);
    const char final_byte = end < bytes.size() ? bytes[end] : '?';
    if (parameters.starts_with('?') || parameters.starts_with('>') || parameters.starts_with('<')) {
      if ((parameters != "?7" && parameters != "?25") || (final_byte != 'h' && final_byte != 'l')) {
        problems += "CSI " + parameters + final_byte + "\n";
      }
    } else if (final_byte == 'm') {
      std::size_t from = 0;
      while (from <= parameters.size()) {
        const std::size_t to = std::min(parameters.find(';', from), parameters.size());
        const int value = to == from ? 0 : std::stoi(parameters.substr(from, to - from));
        if ((value >= 90 && value <= 97) || (value >= 100 && value <= 107) || value == 38 ||
            value == 48) {
          problems += "SGR " + std::to_string(value) + "\n";
        }
        from = to + 1;
      }
    } else if (final_byte == 'c' || final_byte == 'u' || final_byte == 'n') {
      problems += "CSI " + parameters + final_byte + "\n";
    }
  }
  EXPECT_EQ(problems, "");
  EXPECT_EQ(session.sequences().keyboard_protocol_pushes(), 0);
  EXPECT_EQ(terminal_restore_problems(session), "");
}

}  // namespace
}  // namespace vornapp::e2e
