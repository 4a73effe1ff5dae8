// Keys over a remote link and from a code page 437 terminal: a sequence whose bytes arrive
// tens of milliseconds apart is still one key, a lone Esc still acts, Esc then a letter is
// both however close they come, and bytes 128-255 are code page 437 characters.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "tests/support/keys.h"

namespace vornapp::testing {
namespace {

using namespace std::chrono_literals;

// The next key press by `now`, past the lock reports that come before a sequence's key.
std::optional<KeyPress> next_key(KeyDecoder& decoder, Nanoseconds now) {
  while (std::optional<DecodedInput> item = decoder.next(now)) {
    if (const auto* event = std::get_if<InputEvent>(&*item)) {
      if (const auto* key = std::get_if<KeyPress>(event)) return *key;
    }
  }
  return std::nullopt;
}

// Bytes fed one by one, `gap` apart; the keys that come out once the input has rested.
std::vector<KeyPress> keys_of(KeyDecoder& decoder, std::string_view bytes, Nanoseconds gap) {
  std::vector<KeyPress> keys;
  Nanoseconds now{0};
  for (const char byte : bytes) {
    while (const std::optional<KeyPress> key = next_key(decoder, now)) keys.push_back(*key);
    decoder.feed(std::string_view(&byte, 1), now);
    now += gap;
  }
  now += 1s;
  while (const std::optional<KeyPress> key = next_key(decoder, now)) keys.push_back(*key);
  return keys;
}

// The gap between an arrow's bytes that a laggy link gives: longer than the local Esc wait,
// within the remote one.
constexpr Nanoseconds LINK_GAP = 60ms;
static_assert(ESCAPE_TIMEOUT < LINK_GAP && LINK_GAP < REMOTE_ESCAPE_TIMEOUT);

TEST(RemoteLinkKeys, AnArrowWhoseBytesCome60MillisecondsApartIsTheArrowOnARemoteLink) {
  KeyDecoder remote(REMOTE_ESCAPE_TIMEOUT);
  EXPECT_EQ(keys_of(remote, "\x1b[A", LINK_GAP), std::vector<KeyPress>{keys::UP});
  KeyDecoder remote_ss3(REMOTE_ESCAPE_TIMEOUT);
  EXPECT_EQ(keys_of(remote_ss3, "\x1bOB", LINK_GAP), std::vector<KeyPress>{keys::DOWN});
  // The local wait would take it as Esc, then the two characters.
  KeyDecoder local;
  const std::vector<KeyPress> split = keys_of(local, "\x1b[A", LINK_GAP);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0], keys::ESCAPE);
}

TEST(RemoteLinkKeys, ALoneEscActsWhenTheRemoteWaitHasPassed) {
  KeyDecoder remote(REMOTE_ESCAPE_TIMEOUT);
  remote.feed("\x1b", 0ms);
  EXPECT_EQ(remote.deadline(), Nanoseconds{REMOTE_ESCAPE_TIMEOUT});
  EXPECT_EQ(next_key(remote, REMOTE_ESCAPE_TIMEOUT - 1ns), std::nullopt);
  EXPECT_EQ(next_key(remote, REMOTE_ESCAPE_TIMEOUT), keys::ESCAPE);
  // Esc typed before a character, with a person's pause between them: two keys.
  remote.feed("\x1b", 1s);
  remote.feed("a", 1s + REMOTE_ESCAPE_TIMEOUT + 50ms);
  EXPECT_EQ(next_key(remote, 2s), keys::ESCAPE);
  EXPECT_EQ(next_key(remote, 2s)->character, 'a');
}

// "abc", Esc, then "d" a moment later: within the link's wait for a sequence's rest, or
// after it, Esc is Esc and "d" is typed, locally and on a remote link alike. (A line read
// then clears "abc" and shows "d".)
TEST(RemoteLinkKeys, EscThenALetterIsEscAndTheLetterHoweverSoonTheLetterComes) {
  struct Case {
    Nanoseconds wait;
    Nanoseconds letter_after;
  };
  for (const Case& c : {Case{REMOTE_ESCAPE_TIMEOUT, 50ms}, Case{REMOTE_ESCAPE_TIMEOUT, 0ms},
                        Case{REMOTE_ESCAPE_TIMEOUT, 200ms}, Case{ESCAPE_TIMEOUT, 10ms},
                        Case{ESCAPE_TIMEOUT, 50ms}}) {
    KeyDecoder decoder(c.wait);
    decoder.feed("abc\x1b", 0ms);
    decoder.feed("d", c.letter_after);
    std::string typed;
    while (const std::optional<KeyPress> key = next_key(decoder, c.letter_after + 1s)) {
      typed += key->character == 27 ? std::string("<Esc>")
                                    : std::string(1, static_cast<char>(key->character));
    }
    EXPECT_EQ(typed, "abc<Esc>d") << "wait " << c.wait.count() << ", letter after "
                                  << c.letter_after.count();
  }
}

TEST(RemoteLinkKeys, BytesAbove127AreCodePage437CharactersOnSuchATerminal) {
  KeyDecoder cp437(REMOTE_ESCAPE_TIMEOUT, CharacterSet::cp437);
  // u with diaeresis, sharp s, and the two bytes that in UTF-8 would be one character.
  const std::vector<KeyPress> keys = keys_of(cp437, "\x81\xE1\xC3\xBC", 1ms);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].character, 0x81);
  EXPECT_EQ(keys[1].character, 0xE1);
  EXPECT_EQ(keys[2].character, 0xC3);
  EXPECT_EQ(keys[3].character, 0xBC);
  // The same character typed in UTF-8 gives the same key press.
  KeyDecoder utf8;
  const std::vector<KeyPress> typed = keys_of(utf8, "\xC3\xBC", 1ms);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0], keys[0]);
}

}  // namespace
}  // namespace vornapp::testing
