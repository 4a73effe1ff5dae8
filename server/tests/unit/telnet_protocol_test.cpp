// The telnet layer without sockets: a caller's whole opening, fed whole, in two pieces split
// at every byte boundary and byte by byte, always gives the program the same bytes and the
// server the same size and terminal name; the program's 0xFF goes doubled; what must end a
// connection ends it, and nothing after it counts.
#include "server/telnet/telnet_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornapp_server {
namespace {

const std::string IAC = "\xFF";
const std::string WILL = "\xFB";
const std::string WONT = "\xFC";
const std::string DO = "\xFD";
const std::string SB = "\xFA";
const std::string SE = "\xF0";
const std::string NOP = "\xF1";
const std::string ECHO = "\x01";
const std::string SGA = "\x03";
const std::string BINARY = std::string(1, '\0');
const std::string NAWS = "\x1F";
const std::string TTYPE = "\x18";

struct Heard {
  std::string input;
  std::optional<TerminalSize> size;
  std::optional<std::string> terminal;
  std::string outgoing;
};

// Feeds `pieces` in turn to a fresh protocol.
Heard hear(const std::vector<std::string>& pieces) {
  TelnetProtocol protocol;
  protocol.open();
  protocol.take_outgoing();
  Heard heard;
  for (const std::string& piece : pieces) {
    EXPECT_TRUE(protocol.receive(piece)) << protocol.failure();
    heard.input += protocol.take_input();
    heard.outgoing += protocol.take_outgoing();
    if (const auto size = protocol.take_window_size()) heard.size = size;
  }
  heard.terminal = protocol.terminal_type();
  return heard;
}

TEST(TelnetProtocol, OffersEchoSuppressGoAheadBinaryAndAsksForSizeAndName) {
  TelnetProtocol protocol;
  protocol.open();
  EXPECT_EQ(protocol.take_outgoing(), IAC + WILL + ECHO + IAC + WILL + SGA + IAC + WILL + BINARY +
                                          IAC + DO + BINARY + IAC + DO + NAWS + IAC + DO + TTYPE);
}

TEST(TelnetProtocol, ParsesTheSameHoweverTheBytesAreSplit) {
  // A caller's answers and a window of 255 x 43 (its 255 doubled inside the
  // subnegotiation), its terminal's name, then typing: Enter as CR NUL, CR LF and a lone CR,
  // an escaped 0xFF and commands among the characters.
  const std::string stream =
      IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL +
      NAWS + IAC + SB + NAWS + std::string("\x00\xFF\xFF\x00\x2B", 5) + IAC + SE + IAC + WILL +
      TTYPE + IAC + SB + TTYPE + std::string(1, '\0') + "XTERM-256color" + IAC + SE + "ab\r" +
      std::string(1, '\0') + "cd\r\nef\rgh" + IAC + IAC + "i" + IAC + NOP + "j\r";
  const std::string program = "ab\rcd\ref\rgh\xFFij\r";
  const Heard whole = hear({stream});
  EXPECT_EQ(whole.input, program);
  EXPECT_EQ(whole.size, (TerminalSize{200, 43}));  // 255 columns are more than are taken
  EXPECT_EQ(whole.terminal, "xterm-256color");
  EXPECT_NE(whole.outgoing.find(IAC + SB + TTYPE + "\x01" + IAC + SE), std::string::npos);

  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    const Heard split = hear({stream.substr(0, cut), stream.substr(cut)});
    ASSERT_EQ(split.input, program) << "cut at " << cut;
    ASSERT_EQ(split.size, whole.size) << "cut at " << cut;
    ASSERT_EQ(split.terminal, whole.terminal) << "cut at " << cut;
    ASSERT_EQ(split.outgoing, whole.outgoing) << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  for (const char byte : stream) bytes.emplace_back(1, byte);
  const Heard one_by_one = hear(bytes);
  EXPECT_EQ(one_by_one.input, program);
  EXPECT_EQ(one_by_one.size, whole.size);
  EXPECT_EQ(one_by_one.terminal, whole.terminal);
}

TEST(TelnetProtocol, WindowSizesAreTakenAsGivenWithinTheLargest) {
  const auto naws = [](const std::string& four) { return IAC + SB + NAWS + four + IAC + SE; };
  EXPECT_EQ(hear({naws(std::string(4, '\0'))}).size, (TerminalSize{0, 0}));
  EXPECT_EQ(hear({naws(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8))}).size,
            (TerminalSize{200, 100}));
  EXPECT_EQ(hear({naws(std::string("\x00\x50\x00\x19", 4))}).size, (TerminalSize{80, 25}));
  EXPECT_EQ(hear({naws("\x50")}).size, std::nullopt);  // not four bytes
}

TEST(TelnetProtocol, ARefusedTerminalTypeIsSettledWithoutAName) {
  TelnetProtocol protocol;
  protocol.open();
  EXPECT_FALSE(protocol.terminal_type_settled());
  ASSERT_TRUE(protocol.receive(IAC + WONT + TTYPE));
  EXPECT_TRUE(protocol.terminal_type_settled());
  EXPECT_EQ(protocol.terminal_type(), std::nullopt);
}

TEST(TelnetProtocol, TheProgramsOutputHasEveryIacDoubled) {
  TelnetProtocol protocol;
  protocol.send_output(
      std::string("a\xFF\xFF"
                  "b",
                  4));
  EXPECT_EQ(protocol.take_outgoing(), std::string("a\xFF\xFF\xFF\xFF"
                                                  "b",
                                                  6));
}

struct Ending {
  const char* name;
  std::string bytes;
  const char* failure;
};

TEST(TelnetProtocol, EndsTheConnectionOnAbuseAndTakesNothingAfter) {
  const Ending endings[] = {
      {"a 64 kB terminal type",
       IAC + SB + TTYPE + std::string(1, '\0') + std::string(64 * 1024, 'A') + IAC + SE,
       "subnegotiation too long"},
      {"a subnegotiation that never ends", IAC + SB + NAWS + std::string(600, 'x'),
       "subnegotiation too long"},
      {"an option storm",
       [] {
         const std::string toggle = IAC + WILL + "\x63" + IAC + WONT + "\x63";
         std::string storm;
         for (int at = 0; at < 200; ++at) storm += toggle;
         return storm;
       }(),
       "option storm"},
      {"compressed input", IAC + SB + "\x56" + IAC + SE + "x", "compressed input, never offered"},
  };
  for (const Ending& ending : endings) {
    TelnetProtocol protocol;
    protocol.open();
    EXPECT_FALSE(protocol.receive(ending.bytes)) << ending.name;
    EXPECT_EQ(protocol.failure(), ending.failure) << ending.name;
    EXPECT_EQ(protocol.take_input(), "") << ending.name;
    EXPECT_FALSE(protocol.receive("more")) << ending.name;
    EXPECT_EQ(protocol.take_input(), "") << ending.name;
  }
}

}  // namespace
}  // namespace vornapp_server
