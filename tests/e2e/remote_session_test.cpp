// A session over SSH waits longer for the rest of an escape sequence; a lone Esc in a line
// read still clears the answer typed so far, once that wait has passed.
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

TEST(RemoteSession, ALoneEscStillClearsTheAnswerInALineRead) {
  SessionOptions options = vornapp_options();
  options.set_environment.emplace_back("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22");
  PtySession session(options);
  const FieldSpec& field = COURIER_FIELDS[0];
  const auto waits_at_field = [&] {
    const TerminalCursor cursor = session.screen().cursor();
    return cursor.visible && cursor.row == field.row && cursor.column == field.column;
  };
  const auto shows = [&](std::string_view text) {
    return session.screen().row_text(field.row).find(text) != std::string::npos;
  };
  ASSERT_TRUE(session.wait_until([&] { return prompt_words_column(session.screen()) != 0; }));
  ASSERT_TRUE(session.send("\r"));
  ASSERT_TRUE(session.wait_until(
      [&] { return first_difference(session.screen(), menu_with_highlight(1)).empty(); }));
  ASSERT_TRUE(session.send("\r"));
  ASSERT_TRUE(session.wait_until(waits_at_field));

  ASSERT_TRUE(session.send("Wrong"));
  ASSERT_TRUE(session.wait_until([&] { return shows("Wrong"); }));
  ASSERT_TRUE(session.send("\x1b"));
  EXPECT_TRUE(session.wait_until([&] { return !shows("Wrong") && waits_at_field(); }))
      << session.screen().row_text(field.row);
  // The line read goes on from the empty answer.
  ASSERT_TRUE(session.send("Rat"));
  EXPECT_TRUE(session.wait_until([&] { return shows("Rat"); }));
  EXPECT_FALSE(session.has_exited());
}

}  // namespace
}  // namespace vornapp::e2e
