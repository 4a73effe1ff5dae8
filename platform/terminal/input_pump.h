#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/terminal/decoded_input.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/tty_io.h"

namespace vornapp {

// The terminal's input as the pump sees it: a clock, a wait and a read. The real one is the
// terminal and the signal handlers' wake-up pipe (TtyInputLine); the tests script one in
// virtual time.
class InputLine {
 public:
  virtual ~InputLine() = default;
  virtual Nanoseconds now() = 0;
  // Waits until input (or a wake-up) is ready or `deadline` (none: no limit) has passed.
  virtual Readiness wait(std::optional<Nanoseconds> deadline) = 0;
  // Appends what has arrived, with one read and without waiting; false if the line is gone.
  virtual bool read(std::string& into) = 0;
};

// The controlling terminal and the wake-up pipe (-1: none), which a wait empties when it
// wakes on it.
class TtyInputLine : public InputLine {
 public:
  TtyInputLine(int tty, int wakeup) : tty_(tty), wakeup_(wakeup) {}
  Nanoseconds now() override;
  Readiness wait(std::optional<Nanoseconds> deadline) override;
  bool read(std::string& into) override;

 private:
  int tty_;
  int wakeup_;
};

// A look at the line that has found nothing new stands for this long: a passed deadline
// ("only what has already arrived") within it is answered from what was read then, without
// asking the terminal again. The program's steps between two waits take microseconds, so
// only a long stretch of work without a wait looks again; a key arriving meanwhile is read
// at the next wait, at once.
inline constexpr Nanoseconds LOOK_STANDS_FOR{1'000'000};

// The one deadline a wait sleeps to: the caller's or, when sooner, the moment the decoder
// turns bytes it holds (a lone ESC, the start of a sequence) into keys. A held deadline not
// after `now` adds nothing: the decoder has just said nothing is ready.
std::optional<Nanoseconds> wait_deadline(std::optional<Nanoseconds> caller,
                                         std::optional<Nanoseconds> held, Nanoseconds now);

// What one call of InputPump::next brought.
struct Pumped {
  std::optional<DecodedInput> item{};
  bool woken = false;  // a signal handler's note ended the wait early
  bool gone = false;   // the terminal cannot be read any more
};

// The terminal's one input loop: waits to the combined deadline, reads once per wake-up,
// feeds the decoder and hands out what it decodes, one item at a time.
class InputPump {
 public:
  InputPump(InputLine& line, KeyDecoder decoder = KeyDecoder())
      : line_(line), decoder_(std::move(decoder)) {}

  // The next decoded item, waiting until `deadline` at most (none: as long as it takes). A
  // deadline that has passed means only what has already arrived. Without an item when the
  // deadline passes, when a wake-up note arrives, or when the terminal is gone.
  Pumped next(std::optional<Nanoseconds> deadline);

  // The decoder the bytes go through, for what the terminal has said of itself.
  KeyDecoder& decoder() { return decoder_; }

  // Throws away what has been read and not yet taken.
  void discard() { decoder_.discard(); }

 private:
  // Reads once what has arrived and feeds it; false if the line is gone.
  bool read_and_feed(Nanoseconds now);

  InputLine& line_;
  KeyDecoder decoder_;
  std::string bytes_;
  std::optional<Nanoseconds> looked_at_;  // the last wait or read that found the line's state
};

}  // namespace vornapp
