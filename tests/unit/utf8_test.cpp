// The one UTF-8 codec: every length's first and last code point goes out and comes back,
// and a character cut off at the end of a read is found where it starts.
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace vornapp {
namespace {

TEST(Utf8, EachLengthsBoundariesEncodeAndDecodeBack) {
  struct Case {
    char32_t code_point;
    std::string_view bytes;
  };
  constexpr Case CASES[] = {
      {U'\0', std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2591, "\xE2\x96\x91"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& test : CASES) {
    EXPECT_EQ(encode_utf8(test.code_point).view(), test.bytes)
        << static_cast<unsigned>(test.code_point);
    const Utf8Decoded decoded = decode_utf8(test.bytes);
    EXPECT_EQ(decoded.kind, Utf8Decoded::Kind::character);
    EXPECT_EQ(decoded.code_point, test.code_point);
    EXPECT_EQ(decoded.length, test.bytes.size());
  }
}

TEST(Utf8, AnUnfinishedCharacterAtTheEndIsFoundWhereItStarts) {
  EXPECT_EQ(unfinished_utf8_start("ab\xE2\x96"), 2u);
  EXPECT_EQ(unfinished_utf8_start("ab\xE2\x96\x91"), 5u);
  EXPECT_EQ(unfinished_utf8_start("\xF0\x90\x80"), 0u);
  EXPECT_EQ(unfinished_utf8_start(""), 0u);
  EXPECT_EQ(decode_utf8("\xF0\x90\x80").kind, Utf8Decoded::Kind::incomplete);
}

}  // namespace
}  // namespace vornapp
