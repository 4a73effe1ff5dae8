// Both application forms in a real terminal, typed field by field as an applicant would:
// each field waits for its sweep to end and the cursor to show at its box, the answers show
// in their boxes' colours, the site form ticks every box, and the file is checked byte for
// byte. A handle the file system may not take ends with the fatal report and no file.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "forms/field_spec.h"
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

using Answers = std::vector<std::string>;

// Code page 437 answers, one a field. The second runs 40 characters over the 2-cell "AGE"
// box and the rest of row 5 (the "$" amount box among them, which is swept over it later);
// two are empty; some hold characters beyond ASCII (0x82 e acute, 0x8B i diaeresis,
// 0x9C pound sign).
const Answers COURIER_ANSWERS = {
    "Rat",
    "19 going on twenty, or so my mother says",
    "M",
    "555-014-2281",
    "Ren\x82 Lagrange",
    "7",
    "The Flying Dutchman 2o1/555",
    "Nightshade Inn #2",
    "Lost Carrier Lounge",
    "Sysop Kestrel of Dutchman",
    "",
    "Mr. Freon @ Lost Carrier",
    "12",
    "300",
    "YES",
    "Calls any hour at 9600 baud!",
    "Second line; (c) 1992 & co.",
    "",
    "Quote: \"never \\ always |\"",
    "50% off ~ sale ends [soon]",
    "a+b=c? x*y<z> {ok}",
    // One answer: "12" is a literal of its own so that it is not read into the \x9c escape.
    ("caf\x82 na\x8bve \x9c"
     "12"),
    "Last line, bye!",
};

// A ten-letter handle (the file takes its first eight) and one empty answer.
const Answers SITE_ANSWERS = {
    "Tapeworm99",
    "23",
    "F",
    "555-867-5309",
    "Ada Quill",
    "5",
    "Dutchman 2o1/555 (HST 14.4)",
    "Nightshade Inn 3o5/555",
    "Lost Carrier 7o7/555",
    "The Sewer Pipe 4o4/555",
    "Static Cling 8o8/555",
    "The Lighthouse BBS",
    "Gull, Tern & Puffin",
    "FidoNet 1:555/12",
    "",
    "4",
    "555-201-0000/0001/0002",
    "VORN; Kwality Krew",
    "WWIV 4.21a",
    "Gull:Tern:Puffin",
    "Up 24 hours, 7 days a week",
    "ANSI art welcome",
    "Ratios 1:3 for uploads",
    "",
    "Caf\x82 corner for sysops",
    "100% uptime in 1993",
    "Call 'em all",
    "See ya!",
};

// The program in a fresh working directory of its own.
class FormRun {
 public:
  explicit FormRun(bool keyboard_protocol) : session_(options(keyboard_protocol)) {}

  PtySession& session() { return session_; }
  const TemporaryDirectory& directory() const { return directory_; }

  // From the title screen to the menu with `item` lit; then Enter on it.
  void start_item(int item) {
    ASSERT_TRUE(wait_for_title_prompt(session_));
    ASSERT_TRUE(session_.send(keys_for(session_).enter));
    ASSERT_EQ(wait_for(menu_with_highlight(1)), "");
    for (int lit = 2; lit <= item; ++lit) {
      ASSERT_TRUE(session_.send(keys_for(session_).down));
      ASSERT_EQ(wait_for(menu_with_highlight(lit)), "") << "item " << lit;
    }
    ASSERT_TRUE(session_.send(keys_for(session_).enter));
  }

  // Answers every field in turn, each once its box has been swept and its line read waits
  // with the cursor at the box's first cell; `screen` follows what the form should show.
  void answer_fields(std::span<const FieldSpec> fields, const Answers& answers,
                     FormScreen& screen) {
    ASSERT_EQ(fields.size(), answers.size());
    const TypedKeys keys = keys_for(session_);
    for (std::size_t at = 0; at < fields.size(); ++at) {
      const FieldSpec& field = fields[at];
      std::string difference;
      const bool waiting = session_.wait_until([&] {
        const TerminalCursor cursor = session_.screen().cursor();
        difference = first_difference(session_.screen(), screen.expected());
        return cursor.visible && cursor.row == field.row && cursor.column == field.column &&
               difference.empty();
      });
      const TerminalCursor cursor = session_.screen().cursor();
      ASSERT_TRUE(waiting) << "field " << at + 1 << ": " << difference << "; cursor at row "
                           << cursor.row << ", column " << cursor.column
                           << (cursor.visible ? "" : " (hidden)");
      ASSERT_TRUE(session_.send(keys.text(answers[at]) + keys.enter)) << "field " << at + 1;
      screen.answer(field, answers[at]);
    }
  }

  // Waits for the run's end; its exit status is 0 and the terminal is given back.
  void expect_clean_end() {
    const std::optional<ExitStatus> status = session_.wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(status->code(), 0) << status->describe();
    EXPECT_EQ(terminal_restore_problems(session_), "");
  }

  std::string wait_for(const ScreenMemory& expected) {
    std::string difference;
    session_.wait_until([&] {
      difference = first_difference(session_.screen(), expected);
      return difference.empty();
    });
    return difference;
  }

 private:
  SessionOptions options(bool keyboard_protocol) const {
    SessionOptions options = vornapp_options(keyboard_protocol);
    options.working_directory = directory_.path().string();
    return options;
  }

  TemporaryDirectory directory_;  // made before the session starts in it
  PtySession session_;
};

class CourierForm : public ::testing::TestWithParam<bool> {};

TEST_P(CourierForm, WritesAllTwentyThreeAnswersAndEndsWithTheFormShown) {
  FormRun run(GetParam());
  ASSERT_NO_FATAL_FAILURE(run.start_item(1));
  FormScreen screen(COURIER_SCREEN, /*ticks=*/false);
  ASSERT_NO_FATAL_FAILURE(run.answer_fields(COURIER_FIELDS, COURIER_ANSWERS, screen));
  ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());

  EXPECT_EQ(run.directory().entries(), std::set<std::string>{"RAT.APP"});
  EXPECT_EQ(run.directory().read("RAT.APP"),
            application_file("1", "Coder Application Form", COURIER_ANSWERS));
  EXPECT_EQ(first_difference(run.session().screen(), screen.expected()), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, CourierForm, ::testing::Bool(),
                         [](const auto& test) { return keyboard_name(test.param); });

struct SiteRun {
  int item;  // 2 distro site, 3 support site: the same form
  bool keyboard_protocol;
  friend void PrintTo(const SiteRun& run, std::ostream* out) {
    *out << "item " << run.item << ", " << keyboard_name(run.keyboard_protocol);
  }
};

class SiteForm : public ::testing::TestWithParam<SiteRun> {};

TEST_P(SiteForm, TicksEveryBoxAndWritesAllTwentyEightAnswers) {
  FormRun run(GetParam().keyboard_protocol);
  ASSERT_NO_FATAL_FAILURE(run.start_item(GetParam().item));
  FormScreen screen(SITE_SCREEN, /*ticks=*/true);
  ASSERT_NO_FATAL_FAILURE(run.answer_fields(SITE_FIELDS, SITE_ANSWERS, screen));
  ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());

  EXPECT_EQ(run.directory().entries(), std::set<std::string>{"TAPEWORM.APP"});
  EXPECT_EQ(run.directory().read("TAPEWORM.APP"), application_file("3", "bullshit", SITE_ANSWERS));
  EXPECT_EQ(first_difference(run.session().screen(), screen.expected()), "");

  // Every "[ ]" box holds the square-root sign in light magenta on black, the empty
  // answer's too: rows 3-8 and 13-21 at column 3, rows 3-7 at 45, rows 13-20 at 47.
  std::vector<std::pair<int, int>> tick_boxes;
  for (int row = 3; row <= 8; ++row) tick_boxes.emplace_back(row, 3);
  for (int row = 13; row <= 21; ++row) tick_boxes.emplace_back(row, 3);
  for (int row = 3; row <= 7; ++row) tick_boxes.emplace_back(row, 45);
  for (int row = 13; row <= 20; ++row) tick_boxes.emplace_back(row, 47);
  ASSERT_EQ(tick_boxes.size(), SITE_FIELDS.size());
  constexpr int LIGHT_MAGENTA = 13;  // the terminal's palette numbers
  constexpr int BLACK = 0;
  for (const auto& [row, column] : tick_boxes) {
    const TerminalCell cell = run.session().screen().cell(row, column);
    EXPECT_EQ(cell.character, U'\u221A') << "row " << row << ", column " << column;
    EXPECT_EQ(cell.foreground, LIGHT_MAGENTA) << "row " << row << ", column " << column;
    EXPECT_EQ(cell.background, BLACK) << "row " << row << ", column " << column;
  }
}

INSTANTIATE_TEST_SUITE_P(Items, SiteForm, ::testing::Values(SiteRun{2, false}, SiteRun{3, true}),
                         [](const auto& test) {
                           return "Item" + std::to_string(test.param.item) +
                                  keyboard_name(test.param.keyboard_protocol);
                         });

// Handle "a.b", every other answer empty: after the 23rd field the fatal report at the
// cursor (row 22, where the last Enter left it), then the prompt for a key.
TEST(ApplicationFile, AHandleWithADotEndsWithBadFileNameAndNoFile) {
  FormRun run(false);
  ASSERT_NO_FATAL_FAILURE(run.start_item(1));
  Answers answers(COURIER_FIELDS.size());
  answers.front() = "a.b";
  FormScreen screen(COURIER_SCREEN, /*ticks=*/false);
  ASSERT_NO_FATAL_FAILURE(run.answer_fields(COURIER_FIELDS, answers, screen));

  PtySession& session = run.session();
  const TerminalEmulator& terminal = session.screen();
  ASSERT_TRUE(session.wait_until([&] {
    return terminal.row_text(25).starts_with("Hit any key to return to system");
  })) << terminal.row_text(23)
      << "\n"
      << terminal.row_text(25);
  EXPECT_TRUE(std::regex_search(
      terminal.row_text(23),
      std::regex("^Bad file name in module VORNAPP  at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << terminal.row_text(23);
  // The form stays above the report.
  EXPECT_EQ(first_difference(terminal, screen.expected(), {.skipped_rows = {23, 25}}), "");
  EXPECT_TRUE(run.directory().entries().empty());

  // Keys typed during the report's pause are thrown away: press until one is taken.
  std::optional<ExitStatus> status;
  for (int attempt = 0; attempt < 40 && !status; ++attempt) {
    ASSERT_TRUE(session.send("x"));
    status = session.wait_exit(Milliseconds(250));
  }
  ASSERT_TRUE(status) << "no key ended the report's wait";
  EXPECT_EQ(status->code(), 0) << status->describe();
  EXPECT_EQ(terminal_restore_problems(session), "");
  EXPECT_TRUE(run.directory().entries().empty());
}

}  // namespace
}  // namespace vornapp::e2e
