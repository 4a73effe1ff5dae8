#pragma once

#include <string_view>

#include "server/core/session_end.h"

namespace vornapp_server {

// How a session ended, for its connection to tell the caller.
struct SessionOutcome {
  SessionEnd end = SessionEnd::none;
  // The caller broke its connection's protocol: the web page gets no end message then.
  bool broke_protocol = false;
  // The caller had already gone; nothing can be told.
  bool caller_gone = false;
};

// What the program's side of a session (ProgramSession) asks of the connection its caller
// came by: one class per kind of connection (WebSession, TelnetSession, SshConnection)
// implements it over its own socket and protocol.
//
// Back-pressure: the session reads the program's terminal again only once the connection
// has taken the last output (ProgramSession::output_taken), and the connection reads its
// caller again only once the last input is written and paid for (input_taken). A caller
// who stops reading so holds the program up in its terminal write, and a caller who floods
// is slowed down, and neither costs more memory than one chunk.
class CallerLink {
 public:
  virtual ~CallerLink() = default;
  // The program's output, to be sent on; the connection calls output_taken() once it is.
  virtual void program_output(std::string_view bytes) = 0;
  // The input last handed over is written to the program and paid for at the input cap.
  virtual void input_taken() = 0;
  // The session is over (the program ended, or was ended): tell the caller, then close.
  virtual void session_ended(const SessionOutcome& outcome) = 0;
};

}  // namespace vornapp_server
