#include "platform/terminal/terminal_capabilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vornapp {
namespace {

TEST(TerminalCapabilities, VideoModeFromSizeTermAndNoColor) {
  struct Case {
    TerminalSize size;
    std::optional<std::string_view> term;
    std::optional<std::string_view> no_color;
    std::uint8_t mode;
  };
  constexpr Case CASES[] = {
      {{25, 80}, "xterm-256color", std::nullopt, VIDEO_MODE_COLOUR_80X25},
      {{50, 132}, "linux", std::nullopt, VIDEO_MODE_COLOUR_80X25},
      {{25, 80}, "screen", "", VIDEO_MODE_COLOUR_80X25},  // NO_COLOR empty: not asked
      {{25, 80}, "xterm-256color", "1", VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "vt100", std::nullopt, VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "vt220-8bit", std::nullopt, VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "xterm-mono", std::nullopt, VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "linux-m", std::nullopt, VIDEO_MODE_MONOCHROME_80X25},
      {{25, 80}, "vt1000", std::nullopt, VIDEO_MODE_COLOUR_80X25},  // not of the VT100 line
      {{24, 80}, "xterm", std::nullopt, VIDEO_MODE_TOO_SMALL},
      {{25, 79}, "xterm", std::nullopt, VIDEO_MODE_TOO_SMALL},
      {{24, 80}, "vt100", "1", VIDEO_MODE_TOO_SMALL},
      {{25, 80}, "dumb", std::nullopt, VIDEO_MODE_TOO_SMALL},  // cannot place the cursor
      {{25, 80}, std::nullopt, std::nullopt, VIDEO_MODE_TOO_SMALL},
      {{25, 80}, "", std::nullopt, VIDEO_MODE_TOO_SMALL},
  };
  for (const Case& test : CASES) {
    SCOPED_TRACE(std::string(test.term.value_or("(unset)")) + " " + std::to_string(test.size.rows) +
                 "x" + std::to_string(test.size.columns));
    EXPECT_EQ(video_mode_for(test.size, test.term, test.no_color), test.mode);
  }
}

}  // namespace
}  // namespace vornapp
