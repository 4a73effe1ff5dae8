// A session over SSH waits longer for the rest of an escape sequence; a lone Esc in a line
// read still clears the answer typed so far, once that wait has passed, and Esc followed at
// once by a letter clears it and types the letter, on a remote link as on a local terminal.
#include <gtest/gtest.h>

#include <string>

#include "forms/form_fields.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

const FieldSpec& FIRST_FIELD = COURIER_FIELDS[0];

SessionOptions over_ssh() {
  SessionOptions options = vornapp_options();
  options.set_environment.emplace_back("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22");
  return options;
}

bool waits_at_first_field(const PtySession& session) {
  const TerminalCursor cursor = session.screen().cursor();
  return cursor.visible && cursor.row == FIRST_FIELD.row && cursor.column == FIRST_FIELD.column;
}

// The courier form's first line read, waiting with its cursor at the box.
bool reach_first_field(PtySession& session) {
  return session.wait_until([&] { return prompt_words_column(session.screen()) != 0; }) &&
         session.send("\r") && session.wait_until([&] {
           return first_difference(session.screen(), menu_with_highlight(1)).empty();
         }) &&
         session.send("\r") && session.wait_until([&] { return waits_at_first_field(session); });
}

// The first field's row from its box's first cell on.
std::string first_answer(const PtySession& session) {
  std::string text;
  for (int column = FIRST_FIELD.column; column <= session.screen().columns(); ++column) {
    text += utf8(session.screen().cell(FIRST_FIELD.row, column).character);
  }
  return text;
}

TEST(RemoteSession, ALoneEscStillClearsTheAnswerInALineRead) {
  PtySession session(over_ssh());
  const auto shows = [&](std::string_view text) {
    return first_answer(session).find(text) != std::string::npos;
  };
  ASSERT_TRUE(reach_first_field(session));

  ASSERT_TRUE(session.send("Wrong"));
  ASSERT_TRUE(session.wait_until([&] { return shows("Wrong"); }));
  ASSERT_TRUE(session.send("\x1b"));
  EXPECT_TRUE(session.wait_until([&] { return !shows("Wrong") && waits_at_first_field(session); }))
      << first_answer(session);
  // The line read goes on from the empty answer.
  ASSERT_TRUE(session.send("Rat"));
  EXPECT_TRUE(session.wait_until([&] { return shows("Rat"); }));
  EXPECT_FALSE(session.has_exited());
}

// "abc", Esc, and "d" 50 ms later, within the remote link's wait for a sequence's rest.
class EscThenALetter : public ::testing::TestWithParam<bool> {};

TEST_P(EscThenALetter, ClearsTheAnswerAndTypesTheLetter) {
  PtySession session(GetParam() ? over_ssh() : vornapp_options());
  ASSERT_TRUE(reach_first_field(session));
  ASSERT_TRUE(session.send("abc"));
  ASSERT_TRUE(session.wait_until([&] { return first_answer(session).starts_with("abc"); }));
  ASSERT_TRUE(session.send("\x1b"));
  session.wait_until([] { return false; }, Milliseconds(50));
  ASSERT_TRUE(session.send("d"));
  EXPECT_TRUE(session.wait_until([&] {
    return first_answer(session).starts_with("d ") && session.screen().cursor().visible;
  })) << first_answer(session);
}

INSTANTIATE_TEST_SUITE_P(Links, EscThenALetter, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "OverSsh" : "Local"; });

}  // namespace
}  // namespace vornapp::e2e
