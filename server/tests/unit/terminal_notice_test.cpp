// The words a terminal caller gets when the session ends: on the bottom rows of its own
// terminal, in default colours, with only what every ANSI terminal knows, broken between
// words where the terminal is narrower than the text.
#include "server/core/terminal_notice.h"

#include <gtest/gtest.h>

#include "server/core/session_end.h"

namespace vornapp_server {
namespace {

TEST(TerminalNotice, TheLastRowsOfTheCallersTerminal) {
  const struct {
    std::string_view text;
    TerminalSize size;
    std::string bytes;
  } cases[] = {
      {end_text(SessionEnd::received),
       {80, 25},
       "\x1b[0m\x1b[25;1H\x1b[KYour application was received. Thank you!\r\n"},
      {end_text(SessionEnd::received),
       {0, 0},  // unknown: 80 x 25
       "\x1b[0m\x1b[25;1H\x1b[KYour application was received. Thank you!\r\n"},
      {end_text(SessionEnd::none),
       {132, 43},
       "\x1b[0m\x1b[43;1H\x1b[KThe program has ended. No application was written.\r\n"},
      {end_text(SessionEnd::timeout),
       {80, 25},
       "\x1b[0m\x1b[24;1H\x1b[KThe session was ended after a long time without a key. No "
       "application was\x1b[25;1H\x1b[Kwritten.\r\n"},
  };
  for (const auto& notice : cases) {
    EXPECT_EQ(notice_at_bottom(notice.text, notice.size), notice.bytes) << notice.text;
  }
}

TEST(TerminalNotice, EveryEndingIsPlainAscii) {
  for (const SessionEnd end :
       {SessionEnd::received, SessionEnd::none, SessionEnd::timeout, SessionEnd::stopped,
        SessionEnd::error, SessionEnd::time_limit, SessionEnd::refused}) {
    for (const char character : end_text(end)) {
      EXPECT_TRUE(character >= ' ' && character <= '~') << end_name(end);
    }
  }
}

}  // namespace
}  // namespace vornapp_server
