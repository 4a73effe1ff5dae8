// The menu in a real terminal: item 1 lit after the title screen, Up and Down moving the
// highlight and stopping at the ends, and the two file items handing their command lines to
// the program COMSPEC names, on a terminal in its normal modes, then the menu back with
// item 1 lit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "forms/form_fields.h"
#include "screen/pictures/pictures.h"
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

// From the title screen to the menu with item 1 lit.
void enter_menu(PtySession& session) {
  ASSERT_TRUE(wait_for_title_prompt(session));
  ASSERT_TRUE(session.send(keys_for(session).enter));
  ASSERT_EQ(wait_for_menu(session, 1), "");
}

// A program for COMSPEC of the test's own: it keeps its arguments in a file, says that it
// runs, and waits for a line, so that the terminal can be looked at while it runs.
class Interpreter {
 public:
  explicit Interpreter(const TemporaryDirectory& directory)
      : directory_(directory), path_((directory.path() / "interpreter.sh").string()) {
    std::ofstream file(path_);
    file << "#!/bin/sh\n"
         << "printf '%s\\0' \"$@\" > '" << (directory.path() / ARGUMENTS).string() << "'\n"
         << "echo '" << RUNNING << "'\n"
         << "read line\n";
    file.close();
    if (chmod(path_.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path_);
  }

  const std::string& path() const { return path_; }
  bool running(const PtySession& session) const { return session.screen().contains(RUNNING); }
  // The arguments it was given, each ended by a NUL.
  std::string arguments() const { return directory_.read(ARGUMENTS); }
  // Ends it: a line for its read, the terminal being in canonical mode.
  bool finish(PtySession& session) const { return session.send("done\r"); }

 private:
  static constexpr const char* ARGUMENTS = "arguments";
  static constexpr const char* RUNNING = "INTERPRETER RUNNING";

  const TemporaryDirectory& directory_;
  std::string path_;
};

// The program in a fresh working directory, with COMSPEC naming the test's interpreter.
class MenuRun {
 public:
  explicit MenuRun(bool keyboard_protocol)
      : interpreter_(directory_), session_(options(keyboard_protocol)) {}

  PtySession& session() { return session_; }
  const Interpreter& interpreter() const { return interpreter_; }
  TypedKeys keys() const { return keys_for(session_); }

 private:
  SessionOptions options(bool keyboard_protocol) const {
    SessionOptions options = vornapp_options(keyboard_protocol);
    options.working_directory = directory_.path().string();
    options.set_environment.emplace_back("COMSPEC", interpreter_.path());
    return options;
  }

  TemporaryDirectory directory_;
  Interpreter interpreter_;
  PtySession session_;
};

std::string command_arguments(const std::string& command_line) {
  return std::string("/C") + '\0' + command_line + '\0';
}

class MenuKeys : public ::testing::TestWithParam<bool> {};

// Each arrow is pressed once the last one's move shows. An arrow at an end changes nothing,
// so it is followed by Enter, which starts the item still lit.
TEST_P(MenuKeys, UpAndDownMoveTheHighlightAndStopAtTheEnds) {
  MenuRun run(GetParam());
  PtySession& session = run.session();
  ASSERT_NO_FATAL_FAILURE(enter_menu(session));
  // Bright white on blue as the terminal's palette numbers them.
  const TerminalCell lit = session.screen().cell(17, 32);
  EXPECT_EQ(lit.character, U'C');
  EXPECT_EQ(lit.foreground, 15);
  EXPECT_EQ(lit.background, 4);

  for (int item = 2; item <= 5; ++item) {
    ASSERT_TRUE(session.send(run.keys().down));
    ASSERT_EQ(wait_for_menu(session, item), "") << "down to item " << item;
  }
  ASSERT_TRUE(session.send(run.keys().down + run.keys().enter));
  ASSERT_TRUE(session.wait_until([&] { return run.interpreter().running(session); }));
  EXPECT_EQ(run.interpreter().arguments(), command_arguments("type members.ans |more"));
  ASSERT_TRUE(run.interpreter().finish(session));
  ASSERT_EQ(wait_for_menu(session, 1), "");

  for (int item = 2; item <= 3; ++item) {
    ASSERT_TRUE(session.send(run.keys().down));
    ASSERT_EQ(wait_for_menu(session, item), "") << "down to item " << item;
  }
  for (int item = 2; item >= 1; --item) {
    ASSERT_TRUE(session.send(run.keys().up));
    ASSERT_EQ(wait_for_menu(session, item), "") << "up to item " << item;
  }
  ASSERT_TRUE(session.send(run.keys().up + run.keys().enter));
  // The courier form: its picture, the first box being swept.
  std::string difference;
  EXPECT_TRUE(session.wait_until([&] {
    difference = first_difference(session.screen(), screen_of(COURIER_SCREEN),
                                  {.skipped_rows = {COURIER_FIELDS.front().row}});
    return difference.empty();
  })) << difference;
}

// Two arrows that reach the program together act in the order pressed: at the bottom, Down
// does nothing and Up then lights item 4.
TEST_P(MenuKeys, ArrowsArrivingTogetherActInTheOrderPressed) {
  MenuRun run(GetParam());
  PtySession& session = run.session();
  ASSERT_NO_FATAL_FAILURE(enter_menu(session));
  for (int item = 2; item <= 5; ++item) {
    ASSERT_TRUE(session.send(run.keys().down));
    ASSERT_EQ(wait_for_menu(session, item), "") << "down to item " << item;
  }
  ASSERT_TRUE(session.send(run.keys().down + run.keys().up));
  EXPECT_EQ(wait_for_menu(session, 4), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeys, ::testing::Bool(),
                         [](const auto& test) { return keyboard_name(test.param); });

struct FileItem {
  int item;
  const char* command_line;
  bool keyboard_protocol;
  friend void PrintTo(const FileItem& run, std::ostream* out) {
    *out << "item " << run.item << ", " << keyboard_name(run.keyboard_protocol);
  }
};

class FileItems : public ::testing::TestWithParam<FileItem> {};

// While the command runs the terminal is in the modes a shell expects; afterwards the
// program has its own back, and its traps.
TEST_P(FileItems, RunTheirCommandLineThroughComspecAndComeBackWithItemOneLit) {
  MenuRun run(GetParam().keyboard_protocol);
  PtySession& session = run.session();
  ASSERT_NO_FATAL_FAILURE(enter_menu(session));
  for (int item = 2; item <= GetParam().item; ++item) {
    ASSERT_TRUE(session.send(run.keys().down));
    ASSERT_EQ(wait_for_menu(session, item), "");
  }
  ASSERT_TRUE(session.send(run.keys().enter));
  ASSERT_TRUE(session.wait_until([&] { return run.interpreter().running(session); }));
  EXPECT_EQ(terminal_restore_problems(session), "") << "while the interpreter runs";
  EXPECT_EQ(run.interpreter().arguments(), command_arguments(GetParam().command_line));

  ASSERT_TRUE(run.interpreter().finish(session));
  ASSERT_EQ(wait_for_menu(session, 1), "");
  EXPECT_EQ(session.sequences().keyboard_protocol_pushes(), GetParam().keyboard_protocol ? 2 : 0);
  EXPECT_EQ(session.sequences().keyboard_protocol_depth(), GetParam().keyboard_protocol ? 1 : 0);
  ASSERT_TRUE(session.send(run.keys().down));
  EXPECT_EQ(wait_for_menu(session, 2), "");
  EXPECT_FALSE(session.has_exited());
}

INSTANTIATE_TEST_SUITE_P(Items, FileItems,
                         ::testing::Values(FileItem{4, "Type Vornrule.txt |more", false},
                                           FileItem{4, "Type Vornrule.txt |more", true},
                                           FileItem{5, "type members.ans |more", false},
                                           FileItem{5, "type members.ans |more", true}),
                         [](const auto& test) {
                           return "Item" + std::to_string(test.param.item) +
                                  keyboard_name(test.param.keyboard_protocol);
                         });

// Arrows typed while a command that reads nothing runs stay unread in the terminal. They were
// the command's: once the menu is back with item 1 lit they do not move it (on the PC they lay
// in the keyboard buffer as ordinary keys, which the menu's key loop took and dropped), and
// the next Down lights item 2.
TEST(ArrowsTypedWhileACommandRuns, AreLeftToItAndDoNotMoveTheHighlightAfterIt) {
  const TemporaryDirectory directory;
  const std::string interpreter = (directory.path() / "interpreter.sh").string();
  {
    std::ofstream file(interpreter);
    file << "#!/bin/sh\necho $$ > command.pid\necho COMMAND RUNNING\nexec sleep 60\n";
  }
  ASSERT_EQ(chmod(interpreter.c_str(), 0755), 0);
  SessionOptions options = vornapp_options();
  options.working_directory = directory.path().string();
  options.set_environment.emplace_back("COMSPEC", interpreter);
  PtySession session(options);
  ASSERT_NO_FATAL_FAILURE(enter_menu(session));
  for (int item = 2; item <= 4; ++item) {
    ASSERT_TRUE(session.send(keys_for(session).down));
    ASSERT_EQ(wait_for_menu(session, item), "");
  }
  ASSERT_TRUE(session.send(keys_for(session).enter));
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("COMMAND RUNNING"); }));
  const std::string down = keys_for(session).down;
  ASSERT_TRUE(session.send(down + down));
  // The terminal, in its normal modes, echoes them: they wait in its input.
  ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("^[[B^[[B"); }));
  ASSERT_EQ(::kill(std::stoi(directory.read("command.pid")), SIGTERM), 0);

  ASSERT_EQ(wait_for_menu(session, 1), "") << "after the command";
  ASSERT_TRUE(session.send(keys_for(session).down));
  EXPECT_EQ(wait_for_menu(session, 2), "");
}

// The program with COMSPEC naming a program of the test's own that turns a mode of the
// terminal on and leaves it on, as a program that is killed or that shows a raw ANSI file
// may, and ends: what it sends is given as printf writes it.
class InterpreterLeavingAMode {
 public:
  explicit InterpreterLeavingAMode(const char* printf_format)
      : interpreter_(write_interpreter(directory_, printf_format)), session_(options()) {}

  PtySession& session() { return session_; }
  // From the title screen to the rules item, run, and back at the menu with item 1 lit.
  void run_rules_item() {
    ASSERT_NO_FATAL_FAILURE(enter_menu(session_));
    const TypedKeys keys = keys_for(session_);
    for (int item = 2; item <= 4; ++item) {
      ASSERT_TRUE(session_.send(keys.down));
      ASSERT_EQ(wait_for_menu(session_, item), "");
    }
    ASSERT_TRUE(session_.send(keys.enter));
    ASSERT_EQ(wait_for_menu(session_, 1), "") << "after the interpreter";
  }

 private:
  static std::string write_interpreter(const TemporaryDirectory& directory,
                                       const char* printf_format) {
    std::string path = (directory.path() / "interpreter.sh").string();
    {
      std::ofstream file(path);
      file << "#!/bin/sh\nprintf '" << printf_format << "'\n";
    }
    if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path);
    return path;
  }
  SessionOptions options() const {
    SessionOptions options = vornapp_options();
    options.working_directory = directory_.path().string();
    options.set_environment.emplace_back("COMSPEC", interpreter_);
    return options;
  }

  TemporaryDirectory directory_;
  std::string interpreter_;
  PtySession session_;
};

struct LeftMode {
  const char* name;
  const char* printf_format;
  friend void PrintTo(const LeftMode& mode, std::ostream* out) { *out << mode.name; }
};

class ModeLeftByTheInterpreter : public ::testing::TestWithParam<LeftMode> {};

// The program draws on the terminal it takes back as on a fresh one: the menu comes back
// whole with item 1 lit, and a move shows as it should.
TEST_P(ModeLeftByTheInterpreter, DoesNotSpoilTheMenuDrawnAfterIt) {
  InterpreterLeavingAMode run(GetParam().printf_format);
  ASSERT_NO_FATAL_FAILURE(run.run_rules_item());
  ASSERT_TRUE(run.session().send(keys_for(run.session()).down));
  EXPECT_EQ(wait_for_menu(run.session(), 2), "") << "after a move";
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeLeftByTheInterpreter,
                         ::testing::Values(LeftMode{"InsertMode", "\\033[4h"},
                                           LeftMode{"OriginModeInAScrollRegion",
                                                    "\\033[5;10r\\033[?6h"},
                                           LeftMode{"LineDrawingCharacterSet", "\\033(0"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Mouse reporting left on by the command is switched off when the terminal is taken back;
// otherwise a click would arrive as "CSI M" and three bytes that the key decoder types as
// characters (into a form's line read, for one).
TEST(MouseReportingLeftByTheInterpreter, IsSwitchedOffWhenTheTerminalIsTakenBack) {
  InterpreterLeavingAMode run("\\033[?1000h");
  ASSERT_NO_FATAL_FAILURE(run.run_rules_item());
  EXPECT_EQ(run.session().sequences().private_mode(1000), std::optional<bool>(false));
}

}  // namespace
}  // namespace vornapp::e2e
