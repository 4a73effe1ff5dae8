#include "platform/terminal/input_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/keys.h"
#include "tests/support/scripted_line.h"

namespace vornapp::testing {
namespace {

using namespace std::chrono_literals;

std::optional<KeyPress> key_of(const Pumped& pumped) {
  if (!pumped.item) return std::nullopt;
  const auto* event = std::get_if<InputEvent>(&*pumped.item);
  if (event == nullptr) return std::nullopt;
  const auto* key = std::get_if<KeyPress>(event);
  if (key == nullptr) return std::nullopt;
  return *key;
}

// The next key the pump brings by `deadline`, past the lock state reported before it.
std::optional<KeyPress> next_key(InputPump& pump, std::optional<Nanoseconds> deadline) {
  for (;;) {
    const Pumped pumped = pump.next(deadline);
    if (!pumped.item) return std::nullopt;
    const auto* event = std::get_if<InputEvent>(&*pumped.item);
    if (event == nullptr || !std::holds_alternative<LockReport>(*event)) return key_of(pumped);
  }
}

// The character of the key it brought; -1 for anything else.
int character_of(const Pumped& pumped) {
  const std::optional<KeyPress> key = key_of(pumped);
  return key ? key->character : -1;
}

TEST(WaitDeadline, IsTheSoonerOfTheCallersAndTheHeldBytes) {
  struct Case {
    std::optional<Nanoseconds> caller;
    std::optional<Nanoseconds> held;
    std::optional<Nanoseconds> expected;
  };
  const Nanoseconds now = 10ms;
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},  // a key read with nothing held: no limit
      {50ms, std::nullopt, 50ms},
      {std::nullopt, 35ms, 35ms},  // a key read with a lone ESC held: until it is Esc
      {50ms, 35ms, 35ms},
      {20ms, 35ms, 20ms},
      {50ms, 10ms, 50ms},  // held bytes due now were just found not ready: no busy wait
      {std::nullopt, 5ms, std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(wait_deadline(test.caller, test.held, now), test.expected)
        << "caller " << (test.caller ? test.caller->count() : -1) << " held "
        << (test.held ? test.held->count() : -1);
  }
}

// When a lone ESC arrives in the scripts below.
constexpr Nanoseconds ESC_AT = 10ms;

TEST(InputPump, ALoneEscIsTheEscKeyOnceItsTimeoutPassesInsideALongerWait) {
  ScriptedLine line({{ESC_AT, "\x1b"}});
  InputPump pump(line);
  const Nanoseconds longer = ESC_AT + 2 * ESCAPE_TIMEOUT;
  const Pumped pumped = pump.next(longer);
  EXPECT_EQ(key_of(pumped), keys::ESCAPE);
  EXPECT_EQ(line.now(), ESC_AT + ESCAPE_TIMEOUT);
  EXPECT_EQ(line.waits, (std::vector<std::optional<Nanoseconds>>{longer, ESC_AT + ESCAPE_TIMEOUT}));
}

TEST(InputPump, AWaitShorterThanTheEscTimeoutEndsOnTimeAndTheEscComesLater) {
  ScriptedLine line({{ESC_AT, "\x1b"}});
  InputPump pump(line);
  const Nanoseconds shorter = ESC_AT + ESCAPE_TIMEOUT - 1ns;
  EXPECT_FALSE(pump.next(shorter).item);
  EXPECT_EQ(line.now(), shorter);
  const Pumped later = pump.next(std::nullopt);  // a key read: no limit of its own
  EXPECT_EQ(key_of(later), keys::ESCAPE);
  EXPECT_EQ(line.now(), ESC_AT + ESCAPE_TIMEOUT);
}

TEST(InputPump, TheRestOfASequenceWithinTheEscTimeoutMakesOneKey) {
  const Nanoseconds rest_at = ESC_AT + ESCAPE_TIMEOUT - 1ns;
  ScriptedLine line({{ESC_AT, "\x1b"}, {rest_at, "[A"}});
  InputPump pump(line);
  EXPECT_FALSE(pump.next(ESC_AT + ESCAPE_TIMEOUT / 2).item);
  EXPECT_EQ(next_key(pump, ESC_AT + 2 * ESCAPE_TIMEOUT), keys::UP);
  EXPECT_EQ(line.now(), rest_at);
}

TEST(InputPump, OneReadPerWakeUpAndNoneForWhatTheLastLookFound) {
  ScriptedLine line({{5ms, "ab"}});
  InputPump pump(line);
  EXPECT_EQ(character_of(pump.next(9ms)), 'a');
  EXPECT_EQ(line.reads, 1);
  // The program's steps after a wake-up ask for what has already arrived: the wake-up's
  // read answers them.
  EXPECT_EQ(character_of(pump.next(line.now())), 'b');
  for (int step = 0; step < 10; ++step) EXPECT_FALSE(pump.next(line.now()).item);
  EXPECT_EQ(line.reads, 1);
  // A wait that ends at its deadline looked at the terminal too.
  EXPECT_FALSE(pump.next(14ms).item);
  EXPECT_FALSE(pump.next(line.now()).item);
  EXPECT_EQ(line.reads, 1);
  // Work without a wait for longer than a look stands for: the terminal is asked again.
  line.advance(LOOK_STANDS_FOR);
  EXPECT_FALSE(pump.next(line.now()).item);
  EXPECT_EQ(line.reads, 2);
}

}  // namespace
}  // namespace vornapp::testing
