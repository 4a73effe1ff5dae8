// The start's questions to the terminal, answered on a scripted line in virtual time: what
// the answers say, and every key typed meanwhile kept in order, the answers alone taken out.
#include "platform/terminal/start_queries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scripted_line.h"

namespace vornapp::testing {
namespace {

using namespace std::chrono_literals;

// The limit for the whole wait, counted from its start: a key arriving at 60 ms does not extend
// it.
constexpr Nanoseconds GIVE_UP = 100ms;

// The keys as text: a character as itself, Esc and Enter by name, an extended key by its scan
// code.
std::string typed_text(const std::deque<InputEvent>& typed) {
  std::string text;
  for (const InputEvent& event : typed) {
    const auto* key = std::get_if<KeyPress>(&event);
    // Events other than key presses are passed over, so they do not show up in the compared text.
    if (key == nullptr) continue;
    if (key->character == 27) {
      text += "<Esc>";
    } else if (key->character == '\r') {
      // Character 0 marks an extended key, which has no text of its own and is told apart by its
      // scan code.
      text += "<Enter>";
    } else if (key->character == 0) {
      text += "<scan " + std::to_string(key->scan) + ">";
    } else {
      text += static_cast<char>(key->character);
    }
  }
  return text;
}

TEST(StartQueries, AreOneWriteWithTheDeviceAttributesLast) {
  EXPECT_EQ(start_questions({.keyboard_protocol = true}), "\x1b[?u\x1b[c");
  // The cursor goes to row 2, column 1, and the two bytes of a UTF-8 c with cedilla are written
  // before its position is asked. A UTF-8 terminal draws one cell and reports column 2; a
  // single-byte one draws two and reports column 3. Row 1 would not do, since a report of 1;2 has
  // the same bytes as Shift with F3.
  EXPECT_EQ(start_questions({.character_set = true}), "\x1b[2;1H\xC3\xA7\x1b[6n\x1b[c");
  EXPECT_EQ(start_questions({.keyboard_protocol = true, .character_set = true}),
            "\x1b[?u\x1b[2;1H\xC3\xA7\x1b[6n\x1b[c");
}

TEST(StartQueries, AnswersSayWhatTheTerminalIsAndKeysTypedMeanwhileStayInOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<Nanoseconds, std::string>> arrivals;
    bool keyboard_protocol;
    // Empty when no usable position report came, which is distinct from either character set.
    std::optional<CharacterSet> characters;
    std::string typed;
    // The virtual time at which reading stopped: the arrival of the device attributes answer, or
    // GIVE_UP if that never comes. Being asked last, its answer shows that no earlier one is still
    // due.
    Nanoseconds ends_at;
  };
  const Case cases[] = {
      {"a UTF-8 terminal with the protocol",
       {{1ms, "\x1b[?0u\x1b[2;2R\x1b[?62;22c"}},
       true,
       CharacterSet::utf8,
       "",
       1ms},
      {"a single-byte terminal",
       {{1ms, "\x1b[2;3R\x1b[?1;2c"}},
       false,
       CharacterSet::cp437,
       "",
       1ms},
      {"keys among the answers",
       {{1ms, "\r"}, {2ms, "a\x1b[2;2R"}, {3ms, "b\x1b[?1;2cZ"}},
       false,
       CharacterSet::utf8,
       "<Enter>ab",
       3ms},
      {"an Esc just before an answer",
       {{1ms, "\x1b\x1b[2;3R\x1b[?1;2c"}},
       false,
       CharacterSet::cp437,
       "<Esc>",
       1ms},
      {"a report from row 1 is F3 with Shift",
       {{1ms, "\x1b[1;2R\x1b[?1;2c"}},
       false,
       std::nullopt,
       "<scan 61>",
       1ms},
      {"a report from elsewhere tells nothing",
       {{1ms, "\x1b[5;2R\x1b[?1;2c"}},
       false,
       std::nullopt,
       "",
       1ms},
      {"a terminal that answers nothing",
       {{5ms, "\r"}, {60ms, "x"}},
       false,
       std::nullopt,
       "<Enter>x",
       GIVE_UP},
      {"answers after the wait",
       {{GIVE_UP + 1ms, "\x1b[2;3R\x1b[?1;2c"}},
       false,
       std::nullopt,
       "",
       GIVE_UP},
  };
  for (const Case& c : cases) {
    ScriptedLine line(c.arrivals);
    InputPump pump(line);
    std::deque<InputEvent> typed;
    // Keys go to typed in order of arrival while answers are removed, even when one read mixes
    // both: "a" followed by a position report leaves just the "a".
    const StartAnswers answers = read_start_answers(pump, typed, GIVE_UP);
    EXPECT_EQ(answers.keyboard_protocol, c.keyboard_protocol) << c.what;
    EXPECT_EQ(answers.characters, c.characters) << c.what;
    EXPECT_EQ(typed_text(typed), c.typed) << c.what;
    EXPECT_EQ(line.now(), c.ends_at) << c.what;
  }
}

TEST(StartQueries, KeysAfterTheLastAnswerAreLeftForTheProgram) {
  // The Z arrives in the same read as the final answer, so it is already inside the pump when the
  // questions end.
  ScriptedLine line({{1ms, "\x1b[?1;2cZ"}});
  InputPump pump(line);
  std::deque<InputEvent> typed;
  (void)read_start_answers(pump, typed, GIVE_UP);
  EXPECT_TRUE(typed.empty());
  // The same pump has to be used afterwards: the line has nothing more to deliver, and a new pump
  // would not have the Z.
  const Pumped next = pump.next(GIVE_UP);
  ASSERT_TRUE(next.item);
  const auto* key = std::get_if<KeyPress>(&std::get<InputEvent>(*next.item));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->character, 'Z');
}

// The probe's answer where it comes after the start gave up waiting: read on as the platform
// reads its input, it changes the character set where it contradicts UTF-8, the one chosen
// without it, for the keys decoded after it (c with cedilla is 87h in code page 437, two bytes
// in UTF-8); it is never a key, and only the first report after the start is its answer.
TEST(StartQueries, ALateProbeAnswerChangesTheCharacterSetWhereItContradictsTheChoice) {
  struct Case {
    const char* what;
    std::vector<std::pair<Nanoseconds, std::string>> arrivals;
    CharacterSet characters;
    std::string typed;
  };
  const Case cases[] = {
      {"a code page 437 terminal slow to answer",
       {{GIVE_UP + 50ms, "a\x1b[2;3R"}, {GIVE_UP + 60ms, "\x1b[?1;2c\x87x"}},
       CharacterSet::cp437,
       "a\x87x"},
      {"a code page 437 terminal slow to answer, the keys in one read with the answer",
       {{GIVE_UP + 900ms, "a\x1b[2;3R\x1b[?1;2c\x87x"}},
       CharacterSet::cp437,
       "a\x87x"},
      {"a UTF-8 terminal slow to answer",
       {{GIVE_UP + 50ms, "\x1b[2;2R\x1b[?1;2c\xC3\xA7x"}},
       CharacterSet::utf8,
       "\x87x"},
      {"a late report from another row tells nothing, and a second one is no answer",
       {{GIVE_UP + 50ms, "\x1b[5;3R"}, {GIVE_UP + 60ms, "\x1b[2;3R\xC3\xA7"}},
       CharacterSet::utf8,
       "\x87"},
      {"the device attributes with no report before them: none is coming",
       {{GIVE_UP + 50ms, "\x1b[?1;2c"}, {GIVE_UP + 60ms, "\x1b[2;3R\xC3\xA7"}},
       CharacterSet::utf8,
       "\x87"},
      {"answered in time: a later report is no answer",
       {{1ms, "\x1b[2;2R"}, {GIVE_UP + 50ms, "\x1b[2;3R\x1b[?1;2c\xC3\xA7"}},
       CharacterSet::utf8,
       "\x87"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLine line(c.arrivals);
    InputPump pump(line);
    std::deque<InputEvent> typed;
    const StartAnswers answers = read_start_answers(pump, typed, GIVE_UP);
    LateProbeAnswer late({.character_set = true}, answers);
    TerminalDialect dialect;
    int repaints = 0;
    for (;;) {
      const Pumped next = pump.next(GIVE_UP + 1s);
      if (!next.item) break;
      if (const auto* event = std::get_if<InputEvent>(&*next.item)) {
        typed.push_back(*event);
      } else if (late.take(*next.item, dialect, pump.decoder())) {
        ++repaints;
      }
    }
    EXPECT_EQ(typed_text(typed), c.typed);
    EXPECT_EQ(dialect.characters, c.characters);
    EXPECT_EQ(repaints, c.characters == CharacterSet::cp437 ? 1 : 0);
  }
}

}  // namespace
}  // namespace vornapp::testing
