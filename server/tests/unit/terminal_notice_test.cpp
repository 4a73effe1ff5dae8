// The words a terminal caller gets when the session ends: below the program's screen or on
// the terminal's last row, never scrolling that screen, in default colours, with only what
// every ANSI terminal knows, broken between words where the terminal is narrower than the
// text.
#include "server/core/terminal_notice.h"

#include <gtest/gtest.h>

#include <string>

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
       "\x1b[0m\x1b[25;1H\x1b[KYour application was received. Thank you!"},
      {end_text(SessionEnd::received),
       {0, 0},  // unknown: 80 x 25
       "\x1b[0m\x1b[25;1H\x1b[KYour application was received. Thank you!"},
      {end_text(SessionEnd::none),
       {132, 43},  // below the program's 25 rows, with rows to spare for the new line
       "\x1b[0m\x1b[26;1H\x1b[KThe program has ended. No application was written.\r\n"},
      {end_text(SessionEnd::none),
       {80, 26},
       "\x1b[0m\x1b[26;1H\x1b[KThe program has ended. No application was written."},
      {end_text(SessionEnd::timeout),
       {80, 25},
       "\x1b[0m\x1b[25;1H\x1b[KThe session was ended after a long time without a key. No "
       "application."},
      {std::string_view("1234567890 1234567890"),
       {11, 25},  // ten columns, short of the last, for each line
       "\x1b[0m\x1b[24;1H\x1b[K1234567890\x1b[25;1H\x1b[K1234567890"},
      {std::string_view("1234567890 1234567890"),
       {11, 30},
       "\x1b[0m\x1b[26;1H\x1b[K1234567890\x1b[27;1H\x1b[K1234567890\r\n"},
  };
  for (const auto& notice : cases) {
    EXPECT_EQ(notice_at_bottom(notice.text, notice.size), notice.bytes) << notice.text;
  }
}

TEST(TerminalNotice, EveryEndingIsPlainAsciiInOneRow) {
  for (const SessionEnd end :
       {SessionEnd::received, SessionEnd::none, SessionEnd::timeout, SessionEnd::stopped,
        SessionEnd::error, SessionEnd::time_limit, SessionEnd::refused}) {
    for (const char character : end_text(end)) {
      EXPECT_TRUE(character >= ' ' && character <= '~') << end_name(end);
    }
    // One row of an 80 x 25 terminal, short of its last column.
    EXPECT_EQ(notice_at_bottom(end_text(end), {80, 25}),
              "\x1b[0m\x1b[25;1H\x1b[K" + std::string(end_text(end)))
        << end_name(end);
  }
}

}  // namespace
}  // namespace vornapp_server
