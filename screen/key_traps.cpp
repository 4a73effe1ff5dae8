#include "screen/key_traps.h"

#include <algorithm>
#include <utility>

namespace vornapp {

namespace {

// Traps that exist from the start, matched by scan code alone on keys without the extended
// prefix: 1-10 F1-F10, 11-14 keypad 8, 4, 6, 2, and 30-31 F11-F12.
constexpr std::uint8_t builtin_trap_scan_code(int trap) {
  if (trap >= 1 && trap <= 10) return static_cast<std::uint8_t>(scan::F1 + trap - 1);
  switch (trap) {
    case 11:
      return scan::UP;
    case 12:
      return scan::LEFT;
    case 13:
      return scan::RIGHT;
    case 14:
      return scan::DOWN;
    case 30:
      return scan::F11;
    case 31:
      return scan::F12;
    default:
      return 0;
  }
}

}  // namespace

// --- The traps ---

void KeyTraps::define_user_trap(int trap, std::uint8_t flags, std::uint8_t scan_code) {
  Trap& user = traps_[static_cast<std::size_t>(trap)];
  user.defined = true;
  user.flags = flags;
  user.scan_code = scan_code;
}

void KeyTraps::set_handler(int trap, Handler handler) {
  traps_[static_cast<std::size_t>(trap)].handler = std::move(handler);
}

void KeyTraps::arm_all() {
  for (int trap = 1; trap <= TRAP_COUNT; ++trap) {
    if (trap_exists(trap)) traps_[static_cast<std::size_t>(trap)].state = Trap::State::on;
  }
}

// --- Arrivals and the program's pace ---

void KeyTraps::arrive(const InputEvent& event) {
  if (left_waiting_at_ && *left_waiting_at_ < held_back_.size()) {
    // Behind the input it came with, which a handler that has started since holds back.
    held_back_[*left_waiting_at_].events.push_back(event);
    ++held_back_size_;
    return;
  }
  arrived_.events.push_back(event);
}

void KeyTraps::input_left_waiting() {
  if (!left_waiting_at_) left_waiting_at_ = held_back_.size();
}

void KeyTraps::meet_arrived_input(bool run_handlers) {
  if (run_handlers) run_pending_trap();
  while (!arrived_.events.empty()) {
    const InputEvent event = arrived_.events.front();
    // Pressed after the key that ran a handler: it waits while its own trap is still held,
    // and acts once the traps are armed again.
    if (arrived_.behind_handler > 0 && meets_held_trap(event)) break;
    // Pressed after an ordinary key: a trapped key waits until the program has waited once,
    // so that the program reads the ordinary key (an Enter, say) before the trap breaks in.
    if (ordinary_key_since_wait_ && meets_armed_trap(event)) break;
    arrived_.events.pop_front();
    if (arrived_.behind_handler > 0) --arrived_.behind_handler;
    take_event(event);
    if (run_handlers) run_pending_trap();
  }
}

void KeyTraps::begin_wait(bool run_handlers) {
  ordinary_key_since_wait_ = false;
  meet_arrived_input(run_handlers);
}

KeyTraps::Ready KeyTraps::found(Awaited awaited) const {
  if (awaited != Awaited::input && break_requested_) return Ready::break_request;
  return buffer_.empty() ? Ready::nothing : Ready::key;
}

KeyTraps::Ready KeyTraps::ready_for(Awaited awaited) {
  if (const Ready ready = found(awaited); ready != Ready::nothing) return ready;
  begin_wait(awaited != Awaited::line_key);
  if (const Ready ready = found(awaited); ready != Ready::nothing) return ready;
  // Input that waits behind a held trap acts once the menu has armed the traps again.
  return awaited == Awaited::input && !arrived_.events.empty() ? Ready::input : Ready::nothing;
}

template <typename Wanted>
int KeyTraps::first_trap_met(const KeyPress& key, Wanted wanted) const {
  if (suspended_) return 0;
  const std::uint8_t flags = flag_byte(key);
  for (int trap = 1; trap <= TRAP_COUNT; ++trap) {
    if (wanted(traps_[static_cast<std::size_t>(trap)]) && trap_matches(trap, key, flags)) {
      return trap;
    }
  }
  return 0;
}

bool KeyTraps::meets_armed_trap(const InputEvent& event) const {
  const auto* key = std::get_if<KeyPress>(&event);
  return key != nullptr && taking_trap(*key) != 0;
}

bool KeyTraps::meets_held_trap(const InputEvent& event) const {
  const auto* key = std::get_if<KeyPress>(&event);
  return key != nullptr && first_trap_met(*key, [](const Trap& trap) {
                             return trap.state == Trap::State::held && trap.handler;
                           }) != 0;
}

int KeyTraps::taking_trap(const KeyPress& key) const {
  return first_trap_met(key, [](const Trap& trap) { return trap.state != Trap::State::off; });
}

// The flag byte a key press meets the traps with: Shift (both bits), Ctrl, Alt, the two
// locks from the keyboard status byte, and 80h for the extended prefix.
std::uint8_t KeyTraps::flag_byte(const KeyPress& key) const {
  return static_cast<std::uint8_t>(((key.modifiers & SHIFT_HELD) != 0 ? SHIFT_HELD : 0) |
                                   (key.modifiers & CTRL_HELD) | (key.modifiers & ALT_HELD) |
                                   (keyboard_status_ & (NUM_LOCK_ON | CAPS_LOCK_ON)) |
                                   (key.cursor_block ? EXTENDED_KEY : 0));
}

void KeyTraps::take_event(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    take_key_press(*key);
  } else if (const auto* locks = std::get_if<LockReport>(&event)) {
    // The terminal cannot switch the user's locks off: the state first reported counts as
    // the state that start-up switched off. A later change of Num Lock toggles its bit, as
    // the key does on the PC. A later change of Caps Lock sets its bit to the terminal's
    // state: it is on when the letters typed come in capitals, so a user whose Caps Lock was
    // on at the start and who switches it off keeps the arrows.
    if (last_locks_) {
      if (locks->caps_lock != last_locks_->caps_lock) {
        keyboard_status_ = static_cast<std::uint8_t>((keyboard_status_ & ~CAPS_LOCK_ON) |
                                                     (locks->caps_lock ? CAPS_LOCK_ON : 0));
      }
      if (locks->num_lock != last_locks_->num_lock) keyboard_status_ ^= NUM_LOCK_ON;
    }
    last_locks_ = *locks;
  } else if (std::holds_alternative<CtrlBreak>(event)) {
    break_requested_ = true;
  } else {
    buffer_key(BufferedKey{0, 0, true});
  }
}

// A key press meets the armed traps before the keyboard buffer.
void KeyTraps::take_key_press(const KeyPress& key) {
  if (const int trap = taking_trap(key)) {
    // Taken by the trap: with a handler it runs at the next step boundary (a held trap keeps
    // one press); without one the key is lost.
    Trap& taker = traps_[static_cast<std::size_t>(trap)];
    if (taker.handler) taker.pending = true;
    return;
  }
  if (!buffer_key(BufferedKey{key.character, key.scan, false})) {
    refused_ = true;
    return;
  }
  ordinary_key_since_wait_ = true;
}

bool KeyTraps::buffer_key(BufferedKey key) {
  if (buffer_.size() >= TYPED_AHEAD_LIMIT) return false;
  const bool held = held_ < KEYBOARD_BUFFER_LIMIT;
  if (held) ++held_;
  buffer_.push_back(TypedKey{key, held});
  return true;
}

bool KeyTraps::trap_matches(int trap, const KeyPress& key, std::uint8_t flags) const {
  if (trap >= FIRST_USER_TRAP && trap <= LAST_USER_TRAP) {
    const Trap& user = traps_[static_cast<std::size_t>(trap)];
    return user.defined && user.flags == flags && user.scan_code == key.scan;
  }
  const std::uint8_t scan_code = builtin_trap_scan_code(trap);
  return scan_code != 0 && key.scan == scan_code && !key.cursor_block;
}

void KeyTraps::run_pending_trap() {
  if (suspended_) return;
  for (int trap = 1; trap <= TRAP_COUNT; ++trap) {
    Trap& candidate = traps_[static_cast<std::size_t>(trap)];
    if (!candidate.pending || candidate.state != Trap::State::on || !candidate.handler) continue;
    candidate.pending = false;
    candidate.state = Trap::State::held;
    // Input that had arrived before the handler started is held back until it ends (the
    // program's handlers end by continuing elsewhere), so that it still acts in the order
    // pressed, while a key that arrives during the handler breaks in at once.
    const HeldBack held_back(*this);
    candidate.handler();
  }
}

KeyTraps::HeldBack::HeldBack(KeyTraps& traps) : traps_(traps) {
  traps_.held_back_size_ += traps_.arrived_.events.size();
  traps_.held_back_.push_back(std::exchange(traps_.arrived_, ArrivedInput{}));
}

// What was held back goes in front of what came during the handler, all of it now behind a
// handler. Only what came during the handler is copied, never the held-back input, so each
// handler costs the same however much input waits behind it.
KeyTraps::HeldBack::~HeldBack() {
  ArrivedInput older = std::move(traps_.held_back_.back());
  traps_.held_back_.pop_back();
  traps_.held_back_size_ -= older.events.size();
  older.behind_handler = older.events.size() + traps_.arrived_.behind_handler;
  older.events.insert(older.events.end(), traps_.arrived_.events.begin(),
                      traps_.arrived_.events.end());
  traps_.arrived_ = std::move(older);
  if (traps_.left_waiting_at_) {
    traps_.left_waiting_at_ = std::min(*traps_.left_waiting_at_, traps_.held_back_.size());
  }
}

// --- The keyboard buffer ---

std::optional<BufferedKey> KeyTraps::take_key() {
  if (buffer_.empty()) return std::nullopt;
  const TypedKey typed = buffer_.front();
  buffer_.pop_front();
  if (typed.held) --held_;
  return typed.key;
}

std::optional<BufferedKey> KeyTraps::take_held_key() {
  for (; !buffer_.empty() && !buffer_.front().held; buffer_.pop_front()) refused_ = true;
  return take_key();
}

bool KeyTraps::take_break() {
  const bool ctrl_c_typed = std::any_of(buffer_.begin(), buffer_.end(), [](const TypedKey& typed) {
    return !typed.key.unmappable && typed.key.character == 3;
  });
  if (!ctrl_c_typed && !break_requested_) return false;
  break_requested_ = false;
  buffer_.clear();
  held_ = 0;
  return true;
}

void KeyTraps::discard_input() {
  arrived_ = ArrivedInput{};
  left_waiting_at_.reset();
  buffer_.clear();
  held_ = 0;
}

}  // namespace vornapp
