#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/terminal_emulator.h"

namespace vornapp_server::callers {

// A TCP connection to 127.0.0.1:`port` from the loopback address `from` (127.0.0.2 and on
// stand for other callers), or from "::1" to [::1]:`port`: its descriptor, or -1 if it
// cannot be made.
int connection_from(int port, const char* from);

// The terminal a raw caller sits at: a code page 437 terminal that answers nothing (a PC
// terminal, or a BBS terminal behind a gateway), or a UTF-8 terminal that answers the
// program's questions as a terminal does (netcat after `stty raw -echo` in an xterm).
enum class RawTerminal { silent_cp437, answering_utf8 };

// A caller on a bare TCP connection that speaks no telnet at all, as a raw client such as
// netcat does, with the end-to-end emulator (80 x 25) reading what arrives. The program
// then has TERM=ansi, as a guess: to a silent terminal it sends code page 437, which is
// shown to the emulator in UTF-8 as a code page 437 terminal shows it; an answering UTF-8
// terminal shows the bytes as UTF-8. The server's telnet commands reach the emulator as
// they would a raw client's screen. Every wait is in poll().
class RawCaller {
 public:
  // Connects to 127.0.0.1:`port` from the loopback address `from` (127.0.0.2 and on stand
  // for other callers); throws std::runtime_error if it cannot.
  explicit RawCaller(int port, const char* from = "127.0.0.1",
                     RawTerminal terminal = RawTerminal::silent_cp437);
  ~RawCaller();
  RawCaller(const RawCaller&) = delete;
  RawCaller& operator=(const RawCaller&) = delete;

  // Reads until `condition` holds or `timeout` passes (true if it holds); stops early once
  // the server has closed the connection and everything is read.
  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000));
  // Sends `bytes` as they are, reading meanwhile; false if the connection is gone.
  bool send(std::string_view bytes);
  // Waits for the server to close the connection.
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000));
  bool closed() const { return closed_; }

  const vornapp::e2e::TerminalEmulator& screen() const { return emulator_; }
  // Every byte the server sent.
  const std::string& received() const { return received_; }

 private:
  bool pump(std::chrono::steady_clock::time_point deadline);

  int socket_ = -1;
  RawTerminal terminal_;
  bool closed_ = false;
  std::string received_;
  std::string replies_;  // the emulator's answers, not yet sent
  vornapp::e2e::TerminalEmulator emulator_;
};

// Waits until the caller's screen shows `expected`: empty once it does, else the last
// difference seen.
std::string wait_for_screen(RawCaller& caller, const vornapp::ScreenMemory& expected,
                            const vornapp::e2e::MatchOptions& options = {});

}  // namespace vornapp_server::callers
