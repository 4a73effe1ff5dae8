#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal/input_token.h"
#include "tests/support/keys.h"

namespace vornapp::testing {
namespace {

using namespace std::chrono_literals;

// --- Items as text, so that a failure shows what came out ---

std::string describe(const DecodedInput& item) {
  char text[64];
  if (const auto* event = std::get_if<InputEvent>(&item)) {
    if (const auto* key = std::get_if<KeyPress>(event)) {
      std::snprintf(text, sizeof text, "key(%u %02Xh mods %02Xh%s)", key->character, key->scan,
                    key->modifiers, key->cursor_block ? " block" : "");
      return text;
    }
    if (const auto* locks = std::get_if<LockReport>(event)) {
      return std::string("locks(caps ") + (locks->caps_lock ? "on" : "off") + ", num " +
             (locks->num_lock ? "on" : "off") + ")";
    }
    if (std::holds_alternative<CtrlBreak>(*event)) return "ctrl-break";
    return "unmappable";
  }
  if (const auto* reply = std::get_if<KeyboardProtocolReply>(&item)) {
    return "protocol-flags(" + std::to_string(reply->flags) + ")";
  }
  if (const auto* position = std::get_if<CursorPositionReply>(&item)) {
    return "cursor-at(" + std::to_string(position->row) + ";" + std::to_string(position->column) +
           ")";
  }
  return "device-attributes";
}

std::string describe(const std::vector<DecodedInput>& items) {
  std::string text;
  for (const DecodedInput& item : items) text += describe(item) + " ";
  return text;
}

std::string printable(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x20 && value < 0x7F) {
      text += byte;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", value);
      text += hex;
    }
  }
  return text;
}

DecodedInput key(KeyPress press) {
  return InputEvent{press};
}
DecodedInput locks(bool caps, bool num) {
  return InputEvent{LockReport{caps, num}};
}
const DecodedInput UNMAPPABLE = InputEvent{UnmappableCharacter{}};

std::string pull(KeyDecoder& decoder, Nanoseconds now) {
  const std::optional<DecodedInput> item = decoder.next(now);
  return item ? describe(*item) : "none";
}

std::vector<DecodedInput> drain(KeyDecoder& decoder, Nanoseconds now) {
  std::vector<DecodedInput> items;
  while (std::optional<DecodedInput> item = decoder.next(now)) items.push_back(*item);
  return items;
}

std::vector<DecodedInput> without_locks(std::vector<DecodedInput> items) {
  std::erase_if(items, [](const DecodedInput& item) {
    const auto* event = std::get_if<InputEvent>(&item);
    return event != nullptr && std::holds_alternative<LockReport>(*event);
  });
  return items;
}

// What `bytes`, arriving at once, decode to (a held tail let go after the timeout), lock
// reports left out.
std::vector<DecodedInput> decode(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes, 0ns);
  std::vector<DecodedInput> items = drain(decoder, 0ns);
  for (const DecodedInput& item : drain(decoder, ESCAPE_TIMEOUT)) items.push_back(item);
  EXPECT_EQ(decoder.pending_bytes(), 0u);
  return without_locks(items);
}

struct Row {
  std::string bytes;
  std::vector<DecodedInput> want;
};

void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(describe(decode(row.bytes)), describe(row.want)) << printable(row.bytes);
  }
}

constexpr KeyPress ALT_X{0, 0x2D, ALT_HELD};

// --- Plain bytes ---

TEST(KeyDecoderTest, ControlBytesAreThePcKeys) {
  expect_rows({
      {"\r", {key(keys::ENTER)}},
      {"\n", {key({10, 0x24, CTRL_HELD})}},  // LF is Ctrl+J; terminals send CR for Enter
      {"\t", {key({9, scan::TAB})}},
      {"\x7f", {key(keys::BACKSPACE)}},
      {"\b", {key(keys::BACKSPACE)}},
      {"\x03", {key(keys::CTRL_C)}},
      {"\x01", {key({1, 0x1E, CTRL_HELD})}},
      {std::string(1, '\0'), {key({0, 0x03, CTRL_HELD})}},
  });
}

TEST(KeyDecoderTest, CharactersAreTheirCodePageByte) {
  expect_rows({
      {"a", {key({'a', 0x1E})}},
      {"A", {key({'A', 0x1E})}},
      {"8", {key({'8', 0x09})}},
      {" ", {key({' ', 0x39})}},
      {"\xC3\xA9", {key({0x82, 0})}},      // é
      {"\xE2\x96\x91", {key({0xB0, 0})}},  // light shade
      {"\xE2\x82\xAC", {UNMAPPABLE}},      // the euro sign: not in the code page
      {"\xF0\x9F\x98\x80", {UNMAPPABLE}},  // four bytes
      {"hi\xC3\xA9!", {key({'h', 0x23}), key({'i', 0x17}), key({0x82, 0}), key({'!', 0x02})}},
  });
}

TEST(KeyDecoderTest, BytesThatAreNotUtf8AreUnmappableAndDecodingGoesOn) {
  expect_rows({
      {"\xFF"
       "a",
       {UNMAPPABLE, key({'a', 0x1E})}},
      {"\xC3(", {UNMAPPABLE, key({'(', 0x0A})}},  // a lead byte cut short
      {"\x80\x80", {UNMAPPABLE, UNMAPPABLE}},     // stray continuation bytes
      {"\xC0\xAF", {UNMAPPABLE, UNMAPPABLE}},     // an overlong '/'
      {"\xED\xA0\x80", {UNMAPPABLE}},             // a UTF-16 surrogate
      {"\xE2\x96", {UNMAPPABLE}},                 // the input stops within a character
      {"\xE2\x96\x1B[A", {UNMAPPABLE, key(keys::UP)}},
  });
}

// --- ESC: the key, Alt, and the start of sequences ---

TEST(KeyDecoderTest, LoneEscIsTheEscKeyOnceTheTimeoutHasPassed) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 0ms);
  EXPECT_EQ(pull(decoder, 0ms), "none");
  EXPECT_EQ(decoder.deadline(), ESCAPE_TIMEOUT);
  EXPECT_EQ(pull(decoder, ESCAPE_TIMEOUT - 1ns), "none");
  EXPECT_EQ(pull(decoder, ESCAPE_TIMEOUT), describe(key(keys::ESCAPE)));
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(pull(decoder, 4 * ESCAPE_TIMEOUT), "none");
}

TEST(KeyDecoderTest, WhatFollowsEscWithinTheTimeoutBelongsToIt) {
  struct Case {
    const char* second;
    Nanoseconds at;
    std::vector<DecodedInput> want;
  };
  for (const Case& c : {
           Case{"[A", ESCAPE_TIMEOUT - 1ns, {key(keys::UP)}},
           // A character is no sequence: Esc, then the character.
           Case{"x", ESCAPE_TIMEOUT - 1ns, {key(keys::ESCAPE), key({'x', 0x2D})}},
           // Arrived once the timeout had passed, though pulled only afterwards: two keys.
           Case{"x", ESCAPE_TIMEOUT, {key(keys::ESCAPE), key({'x', 0x2D})}},
           Case{"[A", 2 * ESCAPE_TIMEOUT, {key(keys::ESCAPE), key({'[', 0x1A}), key({'A', 0x1E})}},
       }) {
    KeyDecoder decoder;
    decoder.feed("\x1b", 0ms);
    decoder.feed(c.second, c.at);
    const std::vector<DecodedInput> got = without_locks(drain(decoder, c.at));
    EXPECT_EQ(describe(got), describe(c.want)) << c.second << " at " << c.at.count();
  }
}

// Alt with a key that is no sequence means nothing to the program, and its bytes are the
// same as Esc typed just before the key: they are Esc, then the key. Before a sequence, ESC is
// Alt with the sequence's key, which is no trapped key.
TEST(KeyDecoderTest, EscBeforeAKeyIsEscThenTheKeyAndBeforeASequenceAlt) {
  expect_rows({
      {"\x1bx", {key(keys::ESCAPE), key({'x', 0x2D})}},
      {"\x1bX", {key(keys::ESCAPE), key({'X', 0x2D})}},
      {"\x1b\r", {key(keys::ESCAPE), key(keys::ENTER)}},
      {"\x1b\x7f", {key(keys::ESCAPE), key(keys::BACKSPACE)}},
      {"\x1b\x03", {key(keys::ESCAPE), key(keys::CTRL_C)}},
      {"\x1b\xC3\xA9", {key(keys::ESCAPE), key({0x82, 0})}},
      {"\x1b\x1b", {key(keys::ESCAPE), key(keys::ESCAPE)}},
      {"\x1b[", {key(keys::ESCAPE), key({'[', 0x1A})}},  // nothing followed
      {"\x1bO", {key(keys::ESCAPE), key({'O', 0x18})}},
      {"\x1b[\r", {key(keys::ESCAPE), key({'[', 0x1A}), key(keys::ENTER)}},
      {"\x1b\x1b[A", {key(keys::ALT_UP)}},
      {"\x1b\x1bOB", {key({0, scan::DOWN, ALT_HELD, true})}},
      // An Esc typed just before a terminal's reply stays a key of its own.
      {"\x1b\x1b[?1;2c", {key(keys::ESCAPE), DecodedInput{DeviceAttributesReply{}}}},
  });
}

// --- Sequences ---

TEST(KeyDecoderTest, LegacyCursorBlockAndFunctionKeys) {
  expect_rows({
      {"\x1b[A", {key(keys::UP)}},
      {"\x1bOB", {key(keys::DOWN)}},
      {"\x1b[C", {key({0, scan::RIGHT, 0, true})}},
      {"\x1bOD", {key(keys::LEFT)}},
      {"\x1b[1;2B", {key({0, scan::DOWN, SHIFT_HELD, true})}},
      {"\x1b[1;5B", {key(keys::CTRL_DOWN)}},
      {"\x1b[1;3A", {key(keys::ALT_UP)}},
      {"\x1b[1;8A", {key({0, scan::UP, SHIFT_HELD | ALT_HELD | CTRL_HELD, true})}},
      {"\x1b[H", {key({0, scan::HOME, 0, true})}},
      {"\x1bOF", {key({0, scan::END, 0, true})}},
      {"\x1b[1~", {key({0, scan::HOME, 0, true})}},
      {"\x1b[8~", {key({0, scan::END, 0, true})}},
      {"\x1b[2~", {key({0, scan::INSERT, 0, true})}},
      {"\x1b[3;5~", {key({0, scan::DELETE, CTRL_HELD, true})}},
      {"\x1b[5~", {key({0, scan::PAGE_UP, 0, true})}},
      {"\x1b[6~", {key({0, scan::PAGE_DOWN, 0, true})}},
      {"\x1bOP", {key(keys::F1)}},
      {"\x1b[12~", {key({0, 0x3C})}},
      {"\x1b[1;2S", {key({0, 0x3E, SHIFT_HELD})}},
      {"\x1b[15~", {key({0, 0x3F})}},
      {"\x1b[21~", {key({0, scan::F10})}},
      {"\x1b[23~", {key({0, scan::F11})}},
      {"\x1b[24;5~", {key({0, scan::F12, CTRL_HELD})}},
      {"\x1b[[A", {key(keys::F1)}},  // the Linux console
      {"\x1b[[E", {key({0, 0x3F})}},
      {"\x1b[Z", {key({0, scan::TAB, SHIFT_HELD})}},
      {"\x1b[G", {key({0, scan::CENTRE})}},
  });
}

TEST(KeyDecoderTest, ApplicationKeypadKeysAreTheKeypadsDigits) {
  expect_rows({
      {"\x1bOx", {key(keys::KEYPAD_8)}},
      {"\x1bOr", {key(keys::KEYPAD_2)}},
      {"\x1bOt", {key(keys::KEYPAD_4)}},
      {"\x1bOp", {key({'0', scan::INSERT})}},
      {"\x1bOy", {key({'9', scan::PAGE_UP})}},
      {"\x1bOM", {key({13, scan::ENTER, 0, true})}},
      {"\x1bOo", {key({'/', 0x35, 0, true})}},
      {"\x1bOj", {key({'*', 0x37})}},
      {"\x1bOk", {key({'+', 0x4E})}},
      {"\x1bOm", {key({'-', 0x4A})}},
      {"\x1bOn", {key({'.', scan::DELETE})}},
  });
}

TEST(KeyDecoderTest, KeyboardProtocolTellsTheKeypadFromTheCursorBlockAndTopRow) {
  expect_rows({
      {"\x1b[57419u", {key(keys::KEYPAD_UP)}},
      {"\x1b[57420;5u", {key({0, scan::DOWN, CTRL_HELD})}},
      {"\x1b[57407u", {key(keys::KEYPAD_8)}},
      {"\x1b[57407;129;56u", {key(keys::KEYPAD_8)}},  // Num Lock on, text "8"
      {"\x1b[56;;56u", {key({'8', 0x09})}},           // the top row's 8
      {"\x1b[A", {key(keys::UP)}},
      {"\x1b[57414u", {key({13, scan::ENTER, 0, true})}},
      {"\x1b[57409;129;44u", {key({',', scan::DELETE})}},  // a decimal key typing ','
      {"\x1b[57427~", {key({0, scan::CENTRE})}},
  });
}

TEST(KeyDecoderTest, KeyboardProtocolCharacterAndControlKeys) {
  expect_rows({
      {"\x1b[97u", {key({'a', 0x1E})}},
      {"\x1b[97;2;65u", {key({'A', 0x1E, SHIFT_HELD})}},
      {"\x1b[97;2u", {key({'A', 0x1E, SHIFT_HELD})}},  // no text: Shift says
      {"\x1b[49;2u", {key({'!', 0x02, SHIFT_HELD})}},
      {"\x1b[97;65u", {key({'A', 0x1E})}},  // Caps Lock
      {"\x1b[97;66u", {key({'a', 0x1E, SHIFT_HELD})}},
      {"\x1b[99;5u", {key(keys::CTRL_C)}},
      {"\x1b[99;6u", {key({3, 0x2E, SHIFT_HELD | CTRL_HELD})}},
      {"\x1b[120;3u", {key(ALT_X)}},
      {"\x1b[97;1:2u", {key({'a', 0x1E})}},  // a repeat counts as a press
      {"\x1b[233;;233u", {key({0x82, 0})}},
      {"\x1b[0;;8364u", {UNMAPPABLE}},
      {"\x1b[13u", {key(keys::ENTER)}},
      {"\x1b[13;5u", {key({10, scan::ENTER, CTRL_HELD})}},
      {"\x1b[27u", {key(keys::ESCAPE)}},
      {"\x1b[127u", {key(keys::BACKSPACE)}},
      {"\x1b[9;2u", {key({0, scan::TAB, SHIFT_HELD})}},
  });
}

TEST(KeyDecoderTest, KeyboardProtocolReleasesAndKeysThatTypeNothing) {
  expect_rows({
      {"\x1b[97;1:3u", {}},   // release
      {"\x1b[1;5:3A", {}},    // release of Ctrl+Up
      {"\x1b[57441;2u", {}},  // left Shift
      {"\x1b[57358u", {}},    // Caps Lock itself
      {"\x1b[57376u", {}},    // F13
      {"\x1b[57362u", {}},    // Pause
      {"\x1b[57362;5u", {InputEvent{CtrlBreak{}}}},
      {"\x1b[57362;5:3u", {}},
  });
}

TEST(KeyDecoderTest, LockStateIsReportedBeforeTheKeyWhenItChanges) {
  KeyDecoder decoder;
  struct Step {
    const char* bytes;
    std::vector<DecodedInput> want;
  };
  Nanoseconds now = 0ms;
  for (const Step& step : {
           Step{"\x1b[97u", {locks(false, false), key({'a', 0x1E})}},
           Step{"\x1b[97;65u", {locks(true, false), key({'A', 0x1E})}},
           Step{"\x1b[98;65u", {key({'B', 0x30})}},
           Step{"\x1b[57360;193u", {locks(true, true)}},  // Num Lock pressed: no key
           Step{"\x1b[57360;193:3u", {}},
           Step{"\x1bOA", {key(keys::UP)}},  // SS3 says nothing about locks
           Step{"\x1b[A", {locks(false, false), key(keys::UP)}},
           Step{"\x1b[1;129:3B", {locks(false, true)}},  // a release still reports
       }) {
    now += 1s;
    decoder.feed(step.bytes, now);
    EXPECT_EQ(describe(drain(decoder, now)), describe(step.want)) << printable(step.bytes);
  }
}

// The lock state comes only from a well-formed report of a terminal that speaks the keyboard
// protocol: a terminal without it sends nothing that could tell the locks, and a modifiers
// value past 1 + all eight bits makes a report malformed, so that it is no key either.
TEST(KeyDecoderTest, OnlyTheKeyboardProtocolsWellFormedReportsTellTheLocks) {
  struct Case {
    bool keyboard_protocol;
    std::vector<const char*> reports;  // each arriving on its own
    std::vector<DecodedInput> want;
  };
  constexpr KeyPress ALL_HELD_DOWN{0, scan::DOWN, SHIFT_HELD | CTRL_HELD | ALT_HELD, true};
  const Case cases[] = {
      {false, {"\x1b[1;200B", "\x1b[B"}, {key(ALL_HELD_DOWN), key(keys::DOWN)}},
      {false, {"\x1b[97;65u", "\x1b[97;1u"}, {key({'A', 0x1E}), key({'a', 0x1E})}},
      {true, {"\x1b[97;4294967295u", "\x1b[97u"}, {locks(false, false), key({'a', 0x1E})}},
      {true, {"\x1b[97;257u", "\x1b[97;0u", "\x1b[1;257B", "\x1b[2;999~"}, {}},
      {true,
       {"\x1b[97;65u", "\x1b[97;1u"},
       {locks(true, false), key({'A', 0x1E}), locks(false, false), key({'a', 0x1E})}},
      {true, {"\x1b[1;200B"}, {locks(true, true), key(ALL_HELD_DOWN)}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    decoder.set_keyboard_protocol(c.keyboard_protocol);
    std::vector<DecodedInput> got;
    Nanoseconds now = 0ms;
    for (const char* report : c.reports) {
      now += 1s;
      decoder.feed(report, now);
      for (const DecodedInput& item : drain(decoder, now)) got.push_back(item);
    }
    EXPECT_EQ(describe(got), describe(c.want))
        << printable(c.reports.front()) << (c.keyboard_protocol ? " (protocol)" : " (legacy)");
  }
}

TEST(KeyDecoderTest, TerminalRepliesAreToldFromKeys) {
  EXPECT_EQ(describe(decode("a\x1b[?25u\x1b[?62;22c"
                            "b")),
            describe({key({'a', 0x1E}), KeyboardProtocolReply{25}, DeviceAttributesReply{},
                      key({'b', 0x30})}));
  expect_rows({
      {"\x1b[?u", {KeyboardProtocolReply{0}}},
      {"\x1b[?1;2c", {DeviceAttributesReply{}}},
      {"\x1b[>1;10;0c", {}},                           // secondary device attributes
      {"\x1b[?2026;2$y", {}},                          // a mode report
      {"\x1b[12;40R", {CursorPositionReply{12, 40}}},  // a cursor position report is no F3
      {"\x1b[2;3R", {CursorPositionReply{2, 3}}},
      // From row 1 it cannot be told from F3 with Shift, Alt or Ctrl: the key.
      {"\x1b[1;2R", {key({0, scan::F1 + 2, SHIFT_HELD})}},
  });
}

TEST(KeyDecoderTest, SequenceSplitAcrossFeedsIsDecodedWhole) {
  KeyDecoder decoder;
  decoder.feed("\x1b[1;", 0ms);
  EXPECT_EQ(pull(decoder, 0ms), "none");
  EXPECT_EQ(decoder.deadline(), ESCAPE_TIMEOUT);
  // The rest just within the timeout, taken once the first bytes' timeout has passed: the
  // timeout counts from the last byte.
  const Nanoseconds rest_at = ESCAPE_TIMEOUT - 1ns;
  decoder.feed("2B", rest_at);
  EXPECT_EQ(describe(drain(decoder, rest_at + ESCAPE_TIMEOUT - 1ns)),
            describe({locks(false, false), key({0, scan::DOWN, SHIFT_HELD, true})}));

  const Nanoseconds lead_at = 4 * ESCAPE_TIMEOUT;  // a character's first byte, on its own
  decoder.feed("\xC3", lead_at);
  EXPECT_EQ(pull(decoder, lead_at + ESCAPE_TIMEOUT / 2), "none");
  decoder.feed("\xA9", lead_at + ESCAPE_TIMEOUT - 1ns);
  EXPECT_EQ(pull(decoder, lead_at + ESCAPE_TIMEOUT - 1ns), describe(key({0x82, 0})));
  EXPECT_EQ(decoder.pending_bytes(), 0u);
}

TEST(KeyDecoderTest, MalformedAndUnknownSequencesAreSkipped) {
  const std::string overlong = "\x1b[" + std::string(100, '1') + "Ax";
  expect_rows({
      {"\x1b[99~x", {key({'x', 0x2D})}},
      {"\x1b[200~", {}},                    // bracketed paste mark
      {"\x1b[1;2\x1b[A", {key(keys::UP)}},  // broken off by a new sequence
      {"\x1b[1;2", {}},                     // broken off by the end of input
      {overlong, {key({'x', 0x2D})}},       // given up whole
      {"\x1b[1 qy", {key({'y', 0x15})}},    // intermediate bytes
      {"\x1b[1?Az", {key({'z', 0x2C})}},    // a marker out of place
      {"\x1b[[Zq", {key({'q', 0x10})}},
      {"\x1bO\x1bOA", {key(keys::ESCAPE), key({'O', 0x18}), key(keys::UP)}},
      {"\x1b[99999999999999999999u", {}},
      {"\x1b[1114112u", {}},  // past the last code point
  });
}

// Input that is no key never reaches a read as characters: a mouse report is swallowed whole,
// and a sequence given up (for its length, or at a pause) is dropped to its final byte, the
// rest of it arriving after a pause included. Each row's pieces arrive a second apart.
TEST(KeyDecoderTest, InputThatIsNoKeyIsSwallowedWhole) {
  const std::string long_parameters(100, '1');
  struct Case {
    std::vector<std::string> pieces;
    std::vector<DecodedInput> want;
  };
  const Case cases[] = {
      {{"\x1b[M !!x"}, {key({'x', 0x2D})}},           // X10 mouse report
      {{"\x1b[M\xff\xfe\x80x"}, {key({'x', 0x2D})}},  // its bytes may be any
      {{"\x1b[M#\x1b[A"}, {key(keys::UP)}},           // a report broken off by the next key
      {{"\x1b[" + long_parameters + "2;3Ax"}, {key({'x', 0x2D})}},  // too long, in one go
      {{"\x1b[" + long_parameters, "2;3Ax"}, {key({'x', 0x2D})}},   // its rest after a pause
      {{"\x1b[12", "3;4Ax"}, {key({'x', 0x2D})}},                   // broken off by a pause
      {{"\x1b[" + long_parameters, "22\ry"}, {key(keys::ENTER), key({'y', 0x15})}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<DecodedInput> got;
    Nanoseconds now = 0ms;
    for (const std::string& piece : c.pieces) {
      decoder.feed(piece, now);
      for (const DecodedInput& item : drain(decoder, now)) got.push_back(item);
      now += 1s;
      for (const DecodedInput& item : drain(decoder, now)) got.push_back(item);
    }
    EXPECT_EQ(describe(without_locks(got)), describe(c.want)) << printable(c.pieces.back());
    EXPECT_EQ(decoder.pending_bytes(), 0u) << printable(c.pieces.back());
  }
}

TEST(KeyDecoderTest, DeadlineIsNowWhenAnItemIsReady) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  const Nanoseconds esc_at = 5ms;
  decoder.feed("a\x1b", esc_at);
  EXPECT_EQ(decoder.deadline(), esc_at);
  EXPECT_EQ(pull(decoder, esc_at), describe(key({'a', 0x1E})));
  EXPECT_EQ(decoder.deadline(), esc_at + ESCAPE_TIMEOUT);
  // A key that comes with a lock report is ready at once after it.
  const Nanoseconds rest_at = esc_at + ESCAPE_TIMEOUT / 2;
  decoder.feed("[A", rest_at);
  EXPECT_EQ(pull(decoder, rest_at), describe(locks(false, false)));
  EXPECT_EQ(decoder.deadline(), rest_at);
  EXPECT_EQ(pull(decoder, rest_at), describe(key(keys::UP)));
}

TEST(KeyDecoderTest, DiscardDropsHeldInputButKeepsTheLockState) {
  KeyDecoder decoder;
  decoder.feed("\x1b[97;65u", 0ms);
  ASSERT_EQ(pull(decoder, 0ms), describe(locks(true, false)));  // the key waits behind it
  decoder.feed("bc\x1b[", 1ms);
  decoder.discard();
  EXPECT_EQ(decoder.pending_bytes(), 0u);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(pull(decoder, 1s), "none");
  decoder.feed("\x1b[97;65u", 2s);  // Caps Lock as it was: no new report
  EXPECT_EQ(pull(decoder, 2s), describe(key({'A', 0x1E})));
}

TEST(KeyDecoderTest, LargePasteDecodesInOrderAndLeavesNothingBehind) {
  std::string paste;
  while (paste.size() < 100'000) paste += "Handle: Z\xC3\xA9ro\r";
  KeyDecoder decoder;
  decoder.feed(paste, 0ms);
  std::string typed;
  while (std::optional<DecodedInput> item = decoder.next(0ms)) {
    const KeyPress* press = std::get_if<KeyPress>(&std::get<InputEvent>(*item));
    ASSERT_NE(press, nullptr);
    typed +=
        press->character == 0x82 ? "\xC3\xA9" : std::string(1, static_cast<char>(press->character));
  }
  EXPECT_EQ(typed, paste);
  EXPECT_EQ(decoder.pending_bytes(), 0u);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

}  // namespace
}  // namespace vornapp::testing
