// Keys typed before the title appears are the program's, as keys in a PC's keyboard buffer
// were: typed before the program has even started (as a caller types while the connection
// opens), or while the start waits for the terminal's answers, from a terminal that answers
// and from one that answers nothing. Enter leaves the title, the next Enter starts the
// courier form, and the letters typed after it are the first answer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "forms/form_fields.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

constexpr std::string_view TYPED = "\r\rRat";

struct TypedAhead {
  const char* name;
  bool before_the_start;  // else once the start's questions have been sent
  bool terminal_answers;
};

void PrintTo(const TypedAhead& typed, std::ostream* out) {
  *out << typed.name;
}

class KeysTypedAhead : public ::testing::TestWithParam<TypedAhead> {};

TEST_P(KeysTypedAhead, AreTakenInOrder) {
  SessionOptions options = vornapp_options();
  options.answers_queries = GetParam().terminal_answers;
  if (GetParam().before_the_start) options.typed_before_start.assign(TYPED);
  PtySession session(options);
  if (!GetParam().before_the_start) {
    ASSERT_TRUE(
        session.wait_until([&] { return session.sequences().keyboard_protocol_queries() > 0; }));
    ASSERT_TRUE(session.send(TYPED));
  }
  const FieldSpec& field = COURIER_FIELDS[0];
  EXPECT_TRUE(session.wait_until([&] {
    const TerminalCursor cursor = session.screen().cursor();
    return cursor.visible && cursor.row == field.row && cursor.column == field.column + 3 &&
           session.screen().row_text(field.row).find("Rat") != std::string::npos;
  })) << session.screen().row_text(field.row);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, KeysTypedAhead,
    ::testing::Values(TypedAhead{"BeforeTheStart", true, true},
                      TypedAhead{"BeforeTheStartOnATerminalThatAnswersNothing", true, false},
                      TypedAhead{"WhileTheStartWaitsForAnswersThatNeverCome", false, false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vornapp::e2e
