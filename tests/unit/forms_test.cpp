/*
 * Runs the whole program against scripted keys and checks the application files it writes and the
 * screen it leaves behind. Keys are scheduled beforehand at wait steps counted from the moment the
 * menu is ready, then the run plays them through and returns whether a form was carried to its
 * end. The fixture makes a fresh directory the current one, so files the program writes by bare
 * name land where the helpers look. Tests that need several runs build their own program objects,
 * and these share that one directory. Timing inside a form is worked out from the length of a
 * box's sweep, so that a key can be placed during the sweep or after it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/splash.h"
#include "forms/form_fields.h"
#include "forms/sweep_field.h"
#include "screen/pictures/pictures.h"
#include "tests/support/keys.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_text.h"
#include "tests/support/temporary_directory.h"

namespace vornapp::testing {
namespace {

// Each test runs the whole program in a fresh directory of its own.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_.path());
    run.platform.key_at(0, keys::ENTER);
  }
  // Leaves the scratch directory while it still exists, since the fixture's members are destroyed
  // only after this call.
  void TearDown() override { std::filesystem::current_path(old_directory_); }

  // Keys and texts, one after the other, from the moment the menu waits.
  void then(KeyPress key) { run.platform.key_at(MENU_READY + ++at_, key); }
  void then_type(std::string_view text) {
    for (const char character : text) then(KeyPress{static_cast<std::uint8_t>(character)});
  }
  void answer(std::string_view text) {
    then_type(text);
    then(keys::ENTER);
  }
  // Later keys, to arrive `steps` wait steps after the last one given by `then`, the Enter that
  // started the form.
  void at_step(long steps, KeyPress key) { run.platform.key_at(MENU_READY + at_ + steps, key); }
  void type_at_step(long steps, std::string_view text) {
    run.platform.type_at(MENU_READY + at_ + steps, text);
  }

  // The order of the names is whatever the file system gives, so only empty or one-name results
  // can be compared whole.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // A file that is missing reads as an empty string, just like an empty one.
  std::string file(const std::string& name) const {
    std::ifstream in(directory_.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The last line gets its line end too: "1" and "" give "1\r\n\r\n".
  std::string lines(const std::vector<std::string>& each) const {
    std::string text;
    for (const std::string& line : each) text += line + "\r\n";
    return text;
  }

  ProgramRun run;

 private:
  std::filesystem::path old_directory_;
  TemporaryDirectory directory_;
  // Steps from MENU_READY to the last key given by `then`. The `at_step` helpers read it without
  // moving it on, so calls to `then` belong before them.
  long at_ = 0;
};

// One answer for each courier field, in field order, as the tests index both lists alike. The
// first is the handle, which names the file: "Rat" gives RAT.APP.
std::vector<std::string> courier_answers() {
  return {"Rat",     "17",      "M",       "555-0134", "Ratty Ratson", "3",  "Board A", "Board B",
          "Board C", "Sysop X", "Sysop Y", "Sysop Z",  "12",           "50", "Yes",     "o1",
          "o2",      "o3",      "o4",      "o5",       "o6",           "o7", "o8"};
}

TEST_F(FormsTest, TheCourierFormWritesItsFileAndEndsWithTheFormOnScreen) {
  then(keys::ENTER);
  for (const std::string& text : courier_answers()) answer(text);
  EXPECT_TRUE(run.run());
  std::vector<std::string> expected = {"1", "Coder Application Form"};
  for (const std::string& text : courier_answers()) expected.push_back(text);
  EXPECT_EQ(files(), std::vector<std::string>{"RAT.APP"});
  EXPECT_EQ(file("RAT.APP"), lines(expected));
  // Each answer shows at its box in the box's first colour, the rest of the box standing.
  const std::vector<std::string> typed_answers = courier_answers();
  for (std::size_t field = 0; field < COURIER_FIELDS.size(); ++field) {
    const FieldSpec& box = COURIER_FIELDS[field];
    const std::string& typed = typed_answers[field];
    // The last column the answer covers: three letters starting at column 10 end at column 12.
    const int end = box.column + static_cast<int>(typed.size()) - 1;
    EXPECT_EQ(row_text(run.screen(), box.row, box.column, end), typed);
    const std::uint8_t colour = COURIER_SCREEN.cell(box.row, box.column).attribute;
    EXPECT_TRUE(colour == 13 || colour == 5);
    EXPECT_EQ(run.screen().cell(box.row, box.column).attribute, colour) << field;
    // Looks at the cell just past the answer only where the answer has not outrun the box.
    if (end < box.column + box.sweep_count) {
      EXPECT_EQ(run.screen().cell(box.row, end + 1), COURIER_SCREEN.cell(box.row, end + 1));
    }
  }
}

TEST_F(FormsTest, TheSiteFormIsTheSameFromBothItemsAndTicksEveryBox) {
  std::string first_file;
  for (const int item : {2, 3}) {
    ProgramRun site;
    site.platform.key_at(0, keys::ENTER);
    long at = MENU_READY;
    for (int down = 1; down < item; ++down) site.platform.key_at(++at, keys::DOWN);
    site.platform.key_at(++at, keys::ENTER);
    site.platform.type_at(++at, "Mouse\r");
    for (std::size_t field = 1; field < SITE_FIELDS.size(); ++field) {
      site.platform.key_at(++at, keys::ENTER);  // every other field left empty
    }
    EXPECT_TRUE(site.run());
    const std::string written = file("MOUSE.APP");
    // Both runs write the same file name in the same directory, so the first text is kept here
    // before the second run replaces it.
    if (first_file.empty()) first_file = written;
    EXPECT_EQ(written, first_file);
    // Two heading lines, the handle, and 27 empty lines for the answers left blank.
    std::vector<std::string> expected(30, "");
    expected[0] = "3";
    expected[1] = "bullshit";
    expected[2] = "Mouse";
    EXPECT_EQ(written, lines(expected));
    for (const FieldSpec& box : SITE_FIELDS) {
      // The tick is expected at boxes with empty answers too.
      EXPECT_EQ(site.screen().cell(box.row, box.mark_column), (Cell{251, 0x0D}))
          << box.row << "," << box.mark_column;
    }
  }
}

TEST_F(FormsTest, AnEmptyHandleEndsTheRunWithoutAFile) {
  then(keys::ENTER);
  answer("");
  // The form still reads all its fields after an empty handle, and the run counts as completed
  // although nothing is written.
  for (std::size_t field = 1; field < COURIER_FIELDS.size(); ++field) answer("x");
  EXPECT_TRUE(run.run());
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(row_text(run.screen(), 9, 17, 17), "x");
}

TEST_F(FormsTest, AnswersAreStoredWholeHoweverFarTheyRun) {
  then(keys::ENTER);
  // The file name takes the first eight letters in capitals, while the answer inside the file
  // keeps all ten as typed.
  answer("abcdefghij");
  answer(std::string(40, '4'));  // the two-cell AGE box
  // Two answers are in already and this loop gives ten more, so the long one goes to index 12, the
  // thirteenth field.
  for (std::size_t field = 2; field < 12; ++field) answer("");
  answer(std::string(200, 'z'));  // field 13, row 22: runs on to row 24, then scrolls
  for (std::size_t field = 13; field < COURIER_FIELDS.size(); ++field) answer("late");
  EXPECT_TRUE(run.run());
  const std::string written = file("ABCDEFGH.APP");
  EXPECT_NE(written.find("\r\nabcdefghij\r\n" + std::string(40, '4') + "\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\n" + std::string(200, 'z') + "\r\n"), std::string::npos);
  // The picture moved up one row; the later fields were still read at their own places.
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(run.screen().cell(1, column), COURIER_SCREEN.cell(2, column)) << column;
  }
  EXPECT_EQ(row_text(run.screen(), 5, 48, 51), "late");
  EXPECT_EQ(row_text(run.screen(), 21, 48, 51), "late");
}

TEST_F(FormsTest, KeypadDigitsNeverReachAnAnswerAndTopRowDigitsDo) {
  then(keys::ENTER);
  answer("Rat");
  then(keys::KEYPAD_8);
  then(keys::KEYPAD_2);
  then(keys::KEYPAD_4);
  then(keys::KEYPAD_6);
  answer("19");
  for (std::size_t field = 2; field < COURIER_FIELDS.size(); ++field) answer("");
  EXPECT_TRUE(run.run());
  // The 36 characters are the first four lines with their line ends: 3 + 24 + 5 + 4. A keypad
  // digit let through would show before the 19.
  EXPECT_EQ(file("RAT.APP").substr(0, 36), "1\r\nCoder Application Form\r\nRat\r\n19\r\n");
}

// An arrow key breaking into a form: what shows afterwards, by the item that started it.
TEST_F(FormsTest, ArrowKeysAbandonAFormAsTheMenuSays) {
  struct Case {
    int item;
    KeyPress arrow;
    int lit_after;  // 0: nothing drawn, the form stays on the screen
  };
  // The arrow lights the neighbour of the starting item, as Down from 2 lights 3. Up from item 1
  // has no item above it, hence the 0.
  const Case cases[] = {
      {1, keys::UP, 0},   {1, keys::DOWN, 2}, {2, keys::UP, 1},
      {2, keys::DOWN, 3}, {3, keys::UP, 2},   {3, keys::DOWN, 4},
  };
  for (const Case& c : cases) {
    for (const bool during_sweep : {true, false}) {
      ProgramRun form;
      form.platform.key_at(0, keys::ENTER);
      long at = MENU_READY;
      for (int down = 1; down < c.item; ++down) form.platform.key_at(++at, keys::DOWN);
      form.platform.key_at(++at, keys::ENTER);
      const long first_sweep =
          sweep_steps(c.item == 1 ? COURIER_FIELDS.front() : SITE_FIELDS.front());
      if (during_sweep) {
        form.platform.key_at(at + first_sweep / 2, c.arrow);
      } else {
        const long answering = at + first_sweep + 1;  // the first box swept, its line read waits
        // All three calls name the same step, so the arrow falls inside the line, between "Ra" and
        // "t".
        form.platform.type_at(answering, "Ra");
        form.platform.key_at(answering, c.arrow);  // not part of the answer
        form.platform.type_at(answering, "t\r");
      }
      EXPECT_FALSE(form.run()) << c.item;
      // Checked after every run, so an abandoned form in any of these cases would show by the file
      // it left.
      EXPECT_TRUE(files().empty());
      EXPECT_EQ(form.lit_item(), c.lit_after) << "item " << c.item << " sweep " << during_sweep;
      const ScreenImage& picture = c.item == 1 ? COURIER_SCREEN : SITE_SCREEN;
      if (c.lit_after == 0) {
        EXPECT_EQ(form.screen().cell(1, 31), picture.cell(1, 31));
      }
      if (!during_sweep && c.item != 1) {
        // The answer was stored, but the field's tick was never printed.
        EXPECT_EQ(form.screen().cell(3, 3), MENU_SCREEN.cell(3, 3));
      }
    }
  }
}

TEST_F(FormsTest, AfterUpDuringTheCourierFormEnterStartsItAfresh) {
  then(keys::ENTER);
  // With a sweep of 10 steps, Up comes at step 5, q at 10 and Enter at 11; the second sweep then
  // takes 10 more, and the answers arrive at 22.
  const long first_sweep = sweep_steps(COURIER_FIELDS.front());
  at_step(first_sweep / 2, keys::UP);
  at_step(first_sweep, KeyPress{'q'});    // does nothing visible
  at_step(first_sweep + 1, keys::ENTER);  // the courier form again, from its first field
  // Its first box swept again, its answers.
  type_at_step(2 * first_sweep + 2, "Rat\r");
  // The remaining Enters all arrive at one step and wait their turn, one for each field still to
  // be read.
  for (std::size_t field = 1; field < COURIER_FIELDS.size(); ++field) {
    type_at_step(2 * first_sweep + 2, "\r");
  }
  EXPECT_TRUE(run.run());
  EXPECT_EQ(files(), std::vector<std::string>{"RAT.APP"});
}

TEST_F(FormsTest, DownDuringTheSiteFormFromItemThreeLeadsToTheRules) {
  run.platform.variables["COMSPEC"] = "/bin/interp";
  then(keys::DOWN);
  then(keys::DOWN);
  then(keys::ENTER);
  const long first_sweep = sweep_steps(SITE_FIELDS.front());
  at_step(first_sweep / 2, keys::DOWN);
  // Down from item 3 has lit item 4, so this Enter starts the rules display instead of a form, and
  // the run returns false.
  at_step(first_sweep, keys::ENTER);  // at the menu, item 4 lit
  EXPECT_FALSE(run.run());
  ASSERT_EQ(run.platform.programs_run.size(), 1u);
  EXPECT_EQ(run.platform.programs_run[0].second[1], "Type Vornrule.txt |more");
}

}  // namespace
}  // namespace vornapp::testing
