#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornapp {

// The one UTF-8 codec of the program: the terminal's output and input, the pictures' drawn
// art, the application file's name and the tests all encode and decode through it.

// The UTF-8 bytes of one code point (1 to 4 bytes).
struct Utf8Bytes {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
  constexpr std::string_view view() const { return {bytes.data(), length}; }
};

constexpr Utf8Bytes encode_utf8(char32_t code_point) {
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  Utf8Bytes out;
  if (code_point < 0x80) {
    out.bytes = {byte(code_point)};
    out.length = 1;
  } else if (code_point < 0x800) {
    out.bytes = {byte(0xC0 | (code_point >> 6)), byte(0x80 | (code_point & 0x3F))};
    out.length = 2;
  } else if (code_point < 0x10000) {
    out.bytes = {byte(0xE0 | (code_point >> 12)), byte(0x80 | ((code_point >> 6) & 0x3F)),
                 byte(0x80 | (code_point & 0x3F))};
    out.length = 3;
  } else {
    out.bytes = {byte(0xF0 | (code_point >> 18)), byte(0x80 | ((code_point >> 12) & 0x3F)),
                 byte(0x80 | ((code_point >> 6) & 0x3F)), byte(0x80 | (code_point & 0x3F))};
    out.length = 4;
  }
  return out;
}

inline void append_utf8(std::string& out, char32_t code_point) {
  out += encode_utf8(code_point).view();
}

// What the bytes at the start of a text hold: one character, bytes that are not UTF-8, or
// the start of a character whose end has not come yet.
struct Utf8Decoded {
  enum class Kind { character, invalid, incomplete } kind;
  char32_t code_point = 0;
  std::size_t length = 1;  // for invalid: the bytes to drop before decoding again
};

// Decodes the character at the start of `bytes` (not empty). Overlong forms, UTF-16
// surrogates and code points past U+10FFFF are not characters.
constexpr Utf8Decoded decode_utf8(std::string_view bytes) {
  using Kind = Utf8Decoded::Kind;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Kind::character, lead, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07u, smallest = 0x10000;
  } else {
    return {Kind::invalid, 0, 1};
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index >= bytes.size()) return {Kind::incomplete, 0, index};
    const auto next = static_cast<unsigned char>(bytes[index]);
    if ((next & 0xC0) != 0x80) return {Kind::invalid, 0, index};
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  if (code_point < smallest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {Kind::invalid, 0, length};
  }
  return {Kind::character, code_point, length};
}

// Where a character left unfinished at the end of `bytes` starts; the size if none is.
constexpr std::size_t unfinished_utf8_start(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace vornapp
