#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "server/core/caller_link.h"
#include "server/core/program_session.h"
#include "server/core/reception.h"
#include "server/core/terminal_caller.h"

namespace vornapp_server {

// One SSH caller's connection, on libssh's server side, and the program's side of the
// session (ProgramSession) once the caller asks for a shell.
//
// Callers have no account on the machine: authentication "none" succeeds, and so does any
// password (never logged nor kept) or any key the caller proves it holds, as a BBS takes a
// new user, within MAX_AUTH_ATTEMPTS and LOGIN_GRACE. One session channel is taken: its
// pty-req gives TERM (a plain name, else "xterm") and the size, window-change resizes, and
// shell starts the program. Everything else is refused, with its reason in the log: exec
// (no command ever runs, whatever it names), subsystems (sftp), port forwarding either
// way, agent and X11 forwarding, a second channel. When the session ends the caller is told
// how it went in a line at the bottom of the screen; exit status 0, and the connection
// closes.
//
// libssh runs non-blocking inside the server's event loop: the connection waits on the
// socket (a duplicate of libssh's descriptor) with Asio and, once it is readable or
// libssh's pending output can be written, lets libssh take what came (key exchange, then
// ssh_event_dopoll with no wait), which calls the callbacks below; these only note what was
// asked, and the connection acts on it afterwards. Back-pressure lives in the SSH channel's
// windows: input the program cannot take yet is left in libssh's channel buffer, whose
// window then stops the caller, and the program's output is written only as far as the
// caller's window and the socket take it.
//
// Its phase (negotiating the keys, logging in, waiting for a shell, running, ending,
// closing, closed) and what it shares with telnet (the input held, the output waiting, the
// last words, the close) are its TerminalCaller's; the flags left are what libssh's
// callbacks noted and the waits on the socket.
class SshConnection : public std::enable_shared_from_this<SshConnection>, public CallerLink {
 public:
  static constexpr std::chrono::seconds LOGIN_GRACE{30};
  static constexpr int MAX_AUTH_ATTEMPTS = 6;
  static constexpr std::string_view DEFAULT_TERMINAL = "xterm";

  SshConnection(Reception& reception, ssh_bind bind, boost::asio::ip::tcp::socket socket,
                AdmissionTicket connection);
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  void start();

  void program_output(std::string_view bytes) override;
  void input_taken() override;
  void session_ended(const SessionOutcome& outcome) override;

 private:
  void drive();
  bool run_libssh();
  void act();
  void arm(bool may_be_ready = true);
  void post_step();
  void start_program();
  void pass_input();
  void write_output();
  void close_channel();
  void end_connection(std::string_view why, bool broke_protocol = false);
  void refuse(std::string_view what);
  // The line for the log about this connection: its caller's address first.
  std::string line(std::string_view text) const;

  // libssh's callbacks; `user` is the connection.
  static int auth_none(ssh_session, const char* user, void* self);
  static int auth_password(ssh_session, const char* user, const char* password, void* self);
  static int auth_key(ssh_session, const char* user, ssh_key key, char state, void* self);
  static ssh_channel open_channel(ssh_session, void* self);
  static int on_message(ssh_session, ssh_message message, void* self);
  static int channel_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr,
                          void* self);
  static void channel_close(ssh_session, ssh_channel, void* self);
  static int pty_request(ssh_session, ssh_channel, const char* term, int columns, int rows, int,
                         int, void* self);
  static int window_change(ssh_session, ssh_channel, int columns, int rows, int, int, void* self);
  static int shell_request(ssh_session, ssh_channel, void* self);
  static int exec_request(ssh_session, ssh_channel, const char* command, void* self);
  static int subsystem_request(ssh_session, ssh_channel, const char* subsystem, void* self);
  static int env_request(ssh_session, ssh_channel, const char*, const char*, void* self);
  static void agent_request(ssh_session, ssh_channel, void* self);
  int authenticate();
  bool closed() const { return caller_.phase() == CallerPhase::closed; }

  Reception& reception_;
  AdmissionTicket connection_;
  ssh_session ssh_;
  ssh_event event_ = nullptr;
  ssh_channel channel_ = nullptr;
  ssh_server_callbacks_struct server_callbacks_{};
  ssh_channel_callbacks_struct channel_callbacks_{};
  boost::asio::posix::stream_descriptor socket_;
  boost::asio::steady_timer grace_;
  TerminalCaller caller_;
  std::string remote_link_;
  std::shared_ptr<ProgramSession> session_;
  TerminalSize size_;
  std::string term_;
  std::string output_;  // the program's, not yet written to the channel
  int auth_attempts_ = 0;
  int refusals_ = 0;
  // What libssh's callbacks noted.
  bool shell_requested_ = false;
  bool input_held_back_ = false;  // libssh holds channel data not yet taken
  bool window_exceeded_ = false;  // the caller sent past the channel's window
  bool channel_closed_ = false;   // the caller closed the channel
  bool caller_closed_ = false;    // the caller closed the connection
  // The waits on the socket.
  bool waiting_read_ = false;
  bool waiting_write_ = false;
  bool step_posted_ = false;
};

}  // namespace vornapp_server
