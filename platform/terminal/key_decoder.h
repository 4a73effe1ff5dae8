#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input_event.h"
#include "platform/platform.h"
#include "platform/terminal/decoded_input.h"
#include "platform/terminal/terminal_dialect.h"

namespace vornapp {

// How long an ESC (or the start of a sequence or of a UTF-8 character) waits for the bytes
// that would complete it before it is taken as typed: a terminal sends a sequence in one go,
// far faster than anyone types two keys.
inline constexpr Nanoseconds ESCAPE_TIMEOUT{25'000'000};
// The same wait on a remote link (SSH, a bulletin-board caller), where a sequence's bytes can
// arrive tens of milliseconds apart: long enough for a link's jitter, short enough that a lone
// Esc still acts within a moment (editors wait about as long for the rest of a key's
// sequence; terminal multiplexers have waited longer).
inline constexpr Nanoseconds REMOTE_ESCAPE_TIMEOUT{150'000'000};

// Turns the bytes a terminal sends for keys into PC key events, and picks out the terminal's
// replies to the keyboard protocol, cursor position and device attribute queries. It reads legacy
// VT and xterm sequences (CSI and SS3, with xterm modifiers), the Linux console's, the application
// keypad, and the keyboard protocol that tells the keypad from the cursor block (CSI ... u).
//
// Pure: bytes and the time they arrived go in, items come out one at a time, in order. It holds
// the bytes fed and not yet pulled, and no more than one unfinished sequence of its own; a
// paste is decoded as it is pulled, so nothing grows with it but the bytes themselves.
class KeyDecoder {
 public:
  // `escape_timeout`: how long an unfinished sequence waits for its rest. With `characters`
  // code page 437, a byte 128-255 is that code page's character, not part of UTF-8.
  explicit KeyDecoder(Nanoseconds escape_timeout = ESCAPE_TIMEOUT,
                      CharacterSet characters = CharacterSet::utf8)
      : escape_timeout_(escape_timeout), characters_(characters) {}

  // Bytes read from the terminal at `now` (the platform's monotonic clock).
  void feed(std::string_view bytes, Nanoseconds now);

  // The next complete item, or none when nothing is complete by `now`. An unfinished sequence
  // is held until the escape timeout after its last byte, then taken as keys: a lone ESC is Esc.
  // Caps Lock and Num Lock as a CSI sequence reports them come as a LockReport, before the key,
  // whenever they differ from the last state reported (and the first time).
  std::optional<DecodedInput> next(Nanoseconds now);

  // When held bytes turn into keys if nothing more arrives: none when nothing is held; a time
  // already passed when an item is ready now.
  std::optional<Nanoseconds> deadline() const;

  // Whether the terminal speaks the keyboard protocol (the kitty keyboard protocol, whose key
  // reports carry the lock state). Only then does a sequence tell the locks: a terminal without
  // it has no way to, so whatever it sends says nothing about them. In force until told not.
  void set_keyboard_protocol(bool in_force) { keyboard_protocol_ = in_force; }
  // The character set typed bytes 128-255 are read in, once the terminal has told it.
  void set_character_set(CharacterSet characters) { characters_ = characters; }

  // Throws away everything fed and not yet pulled, a held sequence included (typed-ahead keys
  // being discarded). The lock state last reported is kept.
  void discard();

  // Bytes fed and not yet decoded.
  std::size_t pending_bytes() const { return buffer_.size() - start_; }

 private:
  // Where the front token's bytes end for now: at the first pause in the input, else at the
  // end of what has arrived.
  std::size_t burst_end() const;
  void consume(std::size_t length);
  // Drops what is left of a sequence given up (for its length, or at a pause before its end)
  // up to its final byte or a byte that no sequence holds, however long it takes to come.
  void drop_rest_of_sequence(std::size_t end);

  Nanoseconds escape_timeout_;
  CharacterSet characters_;
  std::string buffer_;
  std::size_t start_ = 0;  // bytes before it have been decoded
  // Offsets into buffer_ after which the input paused for the escape timeout or longer (noted when
  // bytes arrive while earlier ones are still held), so that a held ESC stays the Esc key even
  // if it is pulled only after the next bytes have come.
  std::deque<std::size_t> pauses_;
  std::optional<Nanoseconds> last_arrival_;
  std::optional<DecodedInput> waiting_;  // the key that came with a LockReport
  std::optional<LockReport> reported_locks_;
  bool dropping_sequence_ = false;
  bool keyboard_protocol_ = true;
};

}  // namespace vornapp
