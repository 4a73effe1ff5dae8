#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/input_event.h"

namespace vornapp {

// Key trap numbers: 1-10 F1-F10, 11-14 keypad 8, 4, 6, 2, 15-25 user-defined, 30-31 F11-F12.
inline constexpr int TRAP_COUNT = 31;
inline constexpr int FIRST_USER_TRAP = 15;
inline constexpr int LAST_USER_TRAP = 25;

// The keyboard buffer holds what the PC's held: 15 keys typed ahead, and a key pressed while
// it is full is one the PC refused with a beep. A look at the keyboard (read_key: the title's
// prompt, the menu, MORE) gets only those keys, so that a paste costs it at most 15 reads.
inline constexpr std::size_t KEYBOARD_BUFFER_LIMIT = 15;
// A line read takes every key typed ahead, those past the PC's buffer too, so that answers
// typed ahead (or pasted into a field) are never lost: this many are kept for it, bounded so
// that a huge paste cannot use up memory; more are refused with a beep.
inline constexpr std::size_t TYPED_AHEAD_LIMIT = 4096;

// At most this much input is taken from the terminal before it has met the traps (held back
// behind a handler included); the rest waits in the terminal until there is room. A flood of
// keys then costs the same for each key however long it is, and the memory stays bounded.
inline constexpr std::size_t ARRIVED_INPUT_LIMIT = 1024;

// A key waiting in the keyboard buffer.
struct BufferedKey {
  std::uint8_t character;
  std::uint8_t scan;
  bool unmappable;  // a character code page 437 lacks: a line read beeps at it
};

// Whether `trap` is a trap that exists: 1-25, 30 and 31.
constexpr bool trap_exists(int trap) {
  return (trap >= 1 && trap <= LAST_USER_TRAP) || trap == 30 || trap == 31;
}

// The way from a key's arrival to a key read: the armed traps first, then the keyboard
// buffer. It decides the order in which keys that arrive together meet the traps and when a
// trap's handler runs; it knows nothing of the screen or of where the input comes from.
//
// The PC's keyboard delivered keys one at a time, each meeting the traps the moment it was
// pressed, with the program acting on one before the next came; a terminal can deliver many
// at once. So arrived input meets the traps in the order it came, and a key waits where it
// would otherwise overtake the one before it:
// - a trap's handler runs as soon as its key is met (when handlers may run): the input that
//   had arrived before the handler started is held back until the handler ends, while input
//   arriving during the handler breaks in at once;
// - a trapped key behind an ordinary one waits until the program waits, so that the program
//   reads the ordinary key (an Enter, say) before the trap breaks in;
// - a key behind one that ran a handler waits while that trap is still held: a held trap
//   keeps one press, taken when the traps are armed again.
// While a command runs the traps are suspended: every key goes to the buffer.
class KeyTraps {
 public:
  using Handler = std::function<void()>;

  // What a program that waits for input waits for; it also says whether a trap's handler may
  // break into the wait.
  enum class Awaited {
    key,       // a key or Ctrl+Break; a handler may run (a command's wait for a key)
    input,     // whatever comes, a key or input that still has to meet the traps; a handler
               // may run (the menu with nothing to do)
    line_key,  // a key or Ctrl+Break for a line read, into which no handler breaks
  };
  // What is there for it.
  enum class Ready { nothing, key, break_request, input };

  // --- The traps ---
  // A user trap (FIRST_USER_TRAP-LAST_USER_TRAP): the flag byte and scan code it matches.
  void define_user_trap(int trap, std::uint8_t flags, std::uint8_t scan_code);
  void set_handler(int trap, Handler handler);
  // Arms every trap and releases the ones whose handler has run.
  void arm_all();
  void set_suspended(bool suspended) { suspended_ = suspended; }

  // --- Arrivals and the program's pace ---
  // Input taken from the terminal, in the order it came; it meets the traps at meet_arrived.
  void arrive(const InputEvent& event);
  // Whether more input may be taken from the terminal now (ARRIVED_INPUT_LIMIT).
  bool has_room() const { return arrived_.events.size() + held_back_size_ < ARRIVED_INPUT_LIMIT; }
  // Input that a command left unread, taken when it has ended, while the traps are still
  // suspended: typed while no trap could take it, it goes to the keyboard buffer as ordinary
  // keys, ahead of whatever arrived before the command and still waits to meet the traps.
  void arrive_unread(const InputEvent& event) { take_event(event); }
  // Taking input stopped for want of room: what the terminal still holds arrived together with
  // the input last taken, and goes in right behind it when it is taken.
  void input_left_waiting();
  // The terminal has nothing more for now: what comes next arrives after it.
  void all_input_taken() { left_waiting_at_.reset(); }
  // Lets the arrived input meet the traps, as far as it may now; a pending trap's handler runs.
  void meet_arrived() { meet_arrived_input(true); }
  // The program waits for time: the keys held back behind an ordinary key may come now.
  void program_waits() { begin_wait(true); }
  // The one question of a wait for input: whether what it waits for is there. Asked first as
  // things stand; if it is not there, the program waits: the keys held back behind an
  // ordinary key come, and a pending handler runs where `awaited` lets one, before the
  // answer. Nothing: the program sleeps until the next input arrives, and asks again.
  Ready ready_for(Awaited awaited);

  // --- The keyboard buffer ---
  // The next key typed ahead, for a line read: whether or not the PC's buffer held it.
  std::optional<BufferedKey> take_key();
  // The next key the PC's buffer held, for a look at the keyboard: the keys typed ahead of it
  // that the PC refused are thrown away, with the beep the PC gave for them.
  std::optional<BufferedKey> take_held_key();
  // Ctrl+Break has been pressed.
  bool break_requested() const { return break_requested_; }
  // Sets whether Ctrl+Break has been pressed, giving what it was (a command run in-process
  // keeps the presses made while it runs to itself).
  bool exchange_break_request(bool requested) { return std::exchange(break_requested_, requested); }
  // The PC's break check: whether Ctrl+C waits among the keys typed ahead or Ctrl+Break has
  // been pressed. A break is taken, with the keys typed ahead, as DOS threw them away.
  bool take_break();
  // Input arrived and typed ahead is thrown away.
  void discard_input();
  // A key was refused (the buffer was full): the console beeps at its next update.
  bool take_refusal() { return std::exchange(refused_, false); }

  // --- The BIOS keyboard status byte at 0040:0017 ---
  std::uint8_t keyboard_status() const { return keyboard_status_; }
  void set_keyboard_status(std::uint8_t status) { keyboard_status_ = status; }

 private:
  struct Trap {
    bool defined = false;  // user traps 15-25 only; the others exist from the start
    std::uint8_t flags = 0;
    std::uint8_t scan_code = 0;
    Handler handler;
    enum class State { off, on, held } state = State::off;
    bool pending = false;
  };
  // Input not yet met the traps, in the order it came. Its first `behind_handler` events had
  // arrived before a handler that has run since started (they are always the first ones:
  // what was held back goes back in front of what came during the handler).
  struct ArrivedInput {
    std::deque<InputEvent> events;
    std::size_t behind_handler = 0;
  };
  // Holds back the input that has arrived but not met the traps, for as long as it lives.
  class HeldBack {
   public:
    explicit HeldBack(KeyTraps& traps);
    ~HeldBack();
    HeldBack(const HeldBack&) = delete;
    HeldBack& operator=(const HeldBack&) = delete;

   private:
    KeyTraps& traps_;
  };

  // Lets the arrived input meet the traps, as far as it may now; with `run_handlers`, a
  // pending trap's handler runs (a line read in progress runs none).
  void meet_arrived_input(bool run_handlers);
  // The program begins to wait: the keys held back behind an ordinary key may come now.
  void begin_wait(bool run_handlers);
  // What is there for `awaited` in the buffer and the break request.
  Ready found(Awaited awaited) const;
  void take_event(const InputEvent& event);
  void take_key_press(const KeyPress& key);
  bool trap_matches(int trap, const KeyPress& key, std::uint8_t flags) const;
  // Whether the event is a key that an armed trap (on or held) would take now, or one that
  // a held trap with a handler matches.
  bool meets_armed_trap(const InputEvent& event) const;
  bool meets_held_trap(const InputEvent& event) const;
  // The trap that takes `key` now: the first armed one it matches; 0 for none (or while the
  // traps are suspended).
  int taking_trap(const KeyPress& key) const;
  // The first trap, by number, that `key` matches among those `wanted` accepts; 0 for none.
  template <typename Wanted>
  int first_trap_met(const KeyPress& key, Wanted wanted) const;
  std::uint8_t flag_byte(const KeyPress& key) const;
  void run_pending_trap();

  std::array<Trap, TRAP_COUNT + 1> traps_{};  // indexed 1-31
  ArrivedInput arrived_;
  std::vector<ArrivedInput> held_back_;  // one for each handler running
  std::size_t held_back_size_ = 0;       // the events in held_back_
  // Set while input is left waiting in the terminal: where the input it came with now is, in
  // held_back_ at this index (a handler has started since), or in arrived_ at
  // held_back_.size().
  std::optional<std::size_t> left_waiting_at_;
  // A key typed ahead, and whether it came while the PC's buffer had room for it.
  struct TypedKey {
    BufferedKey key;
    bool held;
  };
  // Puts a key typed ahead behind the others; false when TYPED_AHEAD_LIMIT keys wait.
  bool buffer_key(BufferedKey key);
  std::deque<TypedKey> buffer_;
  std::size_t held_ = 0;  // the keys in buffer_ that the PC's buffer held
  std::uint8_t keyboard_status_ = 0;
  std::optional<LockReport> last_locks_;
  bool suspended_ = false;
  bool break_requested_ = false;
  bool ordinary_key_since_wait_ = false;  // a key went into the buffer since the last wait
  bool refused_ = false;
};

}  // namespace vornapp
