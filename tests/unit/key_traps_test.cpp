#include "screen/key_traps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/keys.h"

namespace vornapp::testing {
namespace {

// Each row is a script of words, run in order against the menu's two traps (Up on trap 15,
// Down on trap 18, both flag byte 80h), and what it gives: the handlers that ran and the keys
// read, in that order.
//
// Arrivals: Up, Down (the cursor block), ShiftUp, KpUp (keypad 8, Num Lock off), Kp8 (keypad 8,
// Num Lock on), F1, Enter, a lower-case letter (typed), Break (Ctrl+Break), Locks:- Locks:N
// Locks:C (a lock report: none on, Num Lock on, Caps Lock on).
// The program: "|" a step boundary (handlers may run), "wait" the program waits for time, "line"
// a line read looks for a key (no handler runs), "read" a key read, "arm" arm all traps,
// "suspend" and "resume" the traps around a command, "break?" whether Ctrl+Break was pressed,
// "full" input left waiting in the terminal for want of room, "empty" the terminal has nothing
// more. A wait for input asks the one question: "key?" (a command's wait for a key), "input?"
// (the menu with nothing to do), "line?" (a line read).
// What comes out: <Up> or <Down> for a handler that ran; a read gives the letter, "Enter",
// "x" and the scan code in hex for an extended key, "-" for no key; a question's answer is
// "key", "break", "input" or "nothing".
//
// A handler ends as the program's do, by continuing elsewhere (it throws; the script goes on
// with its next word). A row's `during` words run inside the first handler, before it ends:
// "<Up ... >" shows what they gave.
struct Row {
  const char* what;
  const char* script;
  const char* gives;
  const char* during = "";
};

constexpr Row ROWS[] = {
    {"before arming every key reaches a read", "Up F1 | read read read", "x48 x3B -"},
    {"armed traps swallow the keypad's arrows and the function keys, not the top row's keys",
     "arm KpUp Kp8 F1 e | read read", "e -"},
    {"only the exact flag byte is trapped", "arm ShiftUp | read", "x48"},
    {"keys arriving together meet the traps in the order pressed",
     "arm Down Up Down | arm | arm | read", "<Down> <Up> <Down> -"},
    {"a key behind one that ran a handler waits while that trap is held",
     "arm Up Up | | read arm | read", "<Up> - <Up> -"},
    {"a held trap keeps one press until armed again", "arm Up | Up Up Up | arm | arm | read",
     "<Up> <Up> -"},
    {"a trapped key behind an ordinary one waits until the program has waited",
     "arm Enter Down | read | wait", "Enter <Down>"},
    {"input that arrived before a handler started is held back while it runs", "arm Up Down | |",
     "<Up> <Down>", "|"},
    {"a key arriving during a handler breaks in at once, and the handler does not go on",
     "arm Up | |", "<Up <Down>", "Down |"},
    {"input left waiting in the terminal for want of room goes behind the input it came with",
     "arm Down full | |", "<Down> <Up>", "Up |"},
    {"once the terminal has had nothing more, a key breaks in again", "arm Down full empty | |",
     "<Down <Up>", "Up |"},
    {"a line read takes trapped keys but runs no handler until the answer is stored",
     "arm a Up b line read line read |", "a b <Up>"},
    {"suspended traps let every key through to the command", "arm suspend Up F1 | read read",
     "x48 x3B"},
    {"traps act again once the command has ended", "arm suspend resume Up | read", "<Up> -"},
    {"the first lock report counts as off", "arm Locks:N Up | read", "<Up> -"},
    {"a change of lock toggles its bit: Num Lock on stops the arrows being trapped",
     "arm Locks:N Locks:- Up | read", "x48"},
    {"Caps Lock on stops them too", "arm Locks:- Locks:C Down | read", "x50"},
    {"Caps Lock on at the start and switched off keeps the arrows",
     "arm Locks:C Locks:- Down | read", "<Down> -"},
    {"switched on again it stops them, as on the PC", "arm Locks:C Locks:- Locks:C Down | read",
     "x50"},
    {"Ctrl+Break is a request, not a key", "Break | read break?", "- yes"},
    {"a wait for a key finds nothing until one comes", "arm key? a key? read", "nothing key a"},
    {"a key in the buffer is there at once, and the trapped key behind it waits for the wait",
     "arm a Up | key? read key?", "key a <Up>"},
    {"Ctrl+Break ends a wait for a key and a line read, not the menu's idle wait",
     "Break | key? line? input?", "break break nothing"},
    {"a line read is told of its key while the trapped key before it waits for the answer",
     "arm Up a line? read |", "key a <Up>"},
    {"the idle menu is told of input behind a held trap, so that it arms the traps again",
     "arm Up Up | input? arm |", "<Up> input <Up>"},
    {"a swallowed key or a lock report leaves the idle menu nothing", "arm F1 Locks:- input?",
     "nothing"},
};

class Script {
 public:
  explicit Script(const Row& row) : during_(row.during) {
    traps_.define_user_trap(15, EXTENDED_KEY, scan::UP);
    traps_.define_user_trap(18, EXTENDED_KEY, scan::DOWN);
    traps_.set_handler(15, [this] { handler_ran("Up"); });
    traps_.set_handler(18, [this] { handler_ran("Down"); });
  }

  std::string run(std::string_view words) {
    std::istringstream stream{std::string(words)};
    for (std::string word; stream >> word;) {
      try {
        act(word);
      } catch (const Continued&) {
        // The handler went on elsewhere; the script goes on with its next word.
      }
    }
    return log_.substr(log_.empty() ? 0 : 1);
  }

 private:
  struct Continued {};

  // A handler that breaks in while another runs ends the other too: its ">" never comes.
  void handler_ran(const char* name) {
    log_ += " <";
    log_ += name;
    std::istringstream stream{std::exchange(during_, "")};
    for (std::string word; stream >> word;) act(word);
    log_ += ">";
    throw Continued{};
  }

  void act(const std::string& word) {
    static const std::map<std::string, InputEvent> arrivals = {
        {"Up", keys::UP},
        {"Down", keys::DOWN},
        {"ShiftUp", keys::SHIFT_UP},
        {"KpUp", keys::KEYPAD_UP},
        {"Kp8", keys::KEYPAD_8},
        {"F1", keys::F1},
        {"Enter", keys::ENTER},
        {"Break", CtrlBreak{}},
        {"Locks:-", LockReport{false, false}},
        {"Locks:N", LockReport{false, true}},
        {"Locks:C", LockReport{true, false}},
    };
    static const std::map<std::string, KeyTraps::Awaited> questions = {
        {"key?", KeyTraps::Awaited::key},
        {"input?", KeyTraps::Awaited::input},
        {"line?", KeyTraps::Awaited::line_key},
    };
    if (const auto arrival = arrivals.find(word); arrival != arrivals.end()) {
      traps_.arrive(arrival->second);
    } else if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z') {
      traps_.arrive(KeyPress{static_cast<std::uint8_t>(word[0])});
    } else if (word == "|") {
      traps_.meet_arrived();
    } else if (word == "wait") {
      traps_.program_waits();
    } else if (word == "line") {
      (void)traps_.ready_for(KeyTraps::Awaited::line_key);
    } else if (const auto asked = questions.find(word); asked != questions.end()) {
      log_ += " " + answer(traps_.ready_for(asked->second));
    } else if (word == "read") {
      log_ += " " + read();
    } else if (word == "arm") {
      traps_.arm_all();
    } else if (word == "suspend" || word == "resume") {
      traps_.set_suspended(word == "suspend");
    } else if (word == "full") {
      traps_.input_left_waiting();
    } else if (word == "empty") {
      traps_.all_input_taken();
    } else if (word == "break?") {
      log_ += traps_.break_requested() ? " yes" : " no";
    } else {
      ADD_FAILURE() << "unknown word in a script: " << word;
    }
  }

  static std::string answer(KeyTraps::Ready ready) {
    switch (ready) {
      case KeyTraps::Ready::key:
        return "key";
      case KeyTraps::Ready::break_request:
        return "break";
      case KeyTraps::Ready::input:
        return "input";
      case KeyTraps::Ready::nothing:
        break;
    }
    return "nothing";
  }

  std::string read() {
    const std::optional<BufferedKey> key = traps_.take_key();
    if (!key) return "-";
    if (key->character == '\r') return "Enter";
    if (key->character != 0) return std::string(1, static_cast<char>(key->character));
    char text[8];
    std::snprintf(text, sizeof text, "x%02X", key->scan);
    return text;
  }

  KeyTraps traps_;
  std::string during_;
  std::string log_;
};

TEST(KeyTraps, ArrivalsAndWaitsGiveTheReadsAndHandlersOfTheTable) {
  for (const Row& row : ROWS) {
    Script script(row);
    EXPECT_EQ(script.run(row.script), row.gives) << row.what << "\n  script: " << row.script;
  }
}

// The keyboard buffer is bounded: a key past the limit is refused (the console beeps) and the
// keys already in it are kept in order.
TEST(KeyTraps, AFullKeyboardBufferRefusesTheNextKey) {
  KeyTraps traps;
  for (std::size_t key = 0; key <= TYPED_AHEAD_LIMIT; ++key) traps.arrive(KeyPress{'a'});
  traps.meet_arrived();
  EXPECT_TRUE(traps.take_refusal());
  EXPECT_FALSE(traps.take_refusal());
  std::size_t kept = 0;
  while (traps.take_key()) ++kept;
  EXPECT_EQ(kept, TYPED_AHEAD_LIMIT);
}

// Keys typed ahead past what the PC's buffer held are the ones the PC refused: a look at the
// keyboard throws them away with a beep, while a line read takes them all, in order.
TEST(KeyTraps, ALookGetsOnlyTheKeysThePcBufferHeldAndALineReadGetsThemAll) {
  const std::size_t typed = KEYBOARD_BUFFER_LIMIT + 5;
  for (const bool line_read : {false, true}) {
    KeyTraps traps;
    for (std::size_t key = 0; key < typed; ++key) {
      traps.arrive(KeyPress{static_cast<std::uint8_t>('a' + key)});
    }
    traps.meet_arrived();
    std::string read;
    while (const std::optional<BufferedKey> key =
               line_read ? traps.take_key() : traps.take_held_key()) {
      read.push_back(static_cast<char>(key->character));
    }
    EXPECT_EQ(read.size(), line_read ? typed : KEYBOARD_BUFFER_LIMIT) << read;
    EXPECT_EQ(read.front(), 'a');
    EXPECT_EQ(traps.take_refusal(), !line_read);
  }
}

}  // namespace
}  // namespace vornapp::testing
