#include "server/ssh/ssh_connection.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <boost/asio/post.hpp>

#include "server/core/metrics.h"
#include "server/core/remote_link.h"
#include "server/core/session_log.h"
#include "server/core/terminal_name.h"
#include "server/core/terminal_size.h"

namespace vornapp_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The program's input handed over at once; more waits in libssh's channel buffer.
constexpr std::size_t INPUT_CHUNK = 4096;
// The most of a caller's input libssh may hold for the program. libssh 0.10 grants a
// channel a window of 1,280,000 bytes and grants it whole again once less than half of it
// is left, so a caller who keeps to the window has at most 1,920,000 bytes waiting; past
// this (which is that with one transport packet to spare) the caller ignored the window.
constexpr std::size_t MOST_HELD_INPUT = 1'920'000 + 262'144;
// The most written to the channel at once.
constexpr std::size_t OUTPUT_CHUNK = 32 * 1024;
// Rounds of libssh on one wake-up before the other sessions get their turn.
constexpr int ROUNDS = 16;
// Requests refused before the connection is ended as a flood.
constexpr int MAX_REFUSALS = 20;
// The largest window taken (the web page's bounds); 0 stays 0, the program's business.
constexpr TerminalSize LARGEST_WINDOW{200, 100};

SshConnection& self_of(void* user) {
  return *static_cast<SshConnection*>(user);
}

TerminalSize window_of(int columns, int rows) {
  return {std::clamp(columns, 0, LARGEST_WINDOW.columns), std::clamp(rows, 0, LARGEST_WINDOW.rows)};
}

}  // namespace

SshConnection::SshConnection(Reception& reception, ssh_bind bind, tcp::socket socket,
                             AdmissionTicket connection)
    : reception_(reception),
      connection_(std::move(connection)),
      ssh_(ssh_new()),
      socket_(socket.get_executor()),
      grace_(socket.get_executor()),
      caller_(socket.get_executor()),
      remote_link_(remote_link_of(connection_.caller())),
      term_(DEFAULT_TERMINAL) {
  // libssh takes the descriptor over; the server waits on a duplicate of it.
  const int descriptor = socket.release();
  const int waiter = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (waiter >= 0) socket_.assign(waiter);
  if (!ssh_ || waiter < 0 || ssh_bind_accept_fd(bind, ssh_, descriptor) != SSH_OK) {
    if (!ssh_ || ssh_get_fd(ssh_) != descriptor) ::close(descriptor);
    if (ssh_) ssh_free(ssh_);
    ssh_ = nullptr;
    caller_.enter(CallerPhase::closed);
    return;
  }
  ssh_set_blocking(ssh_, 0);

  ssh_callbacks_init(&server_callbacks_);
  server_callbacks_.userdata = this;
  server_callbacks_.auth_none_function = &auth_none;
  server_callbacks_.auth_password_function = &auth_password;
  server_callbacks_.auth_pubkey_function = &auth_key;
  server_callbacks_.channel_open_request_session_function = &open_channel;
  ssh_set_server_callbacks(ssh_, &server_callbacks_);
  ssh_set_message_callback(ssh_, &on_message, this);
  ssh_set_auth_methods(ssh_, SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY);

  ssh_callbacks_init(&channel_callbacks_);
  channel_callbacks_.userdata = this;
  channel_callbacks_.channel_data_function = &channel_data;
  channel_callbacks_.channel_close_function = &channel_close;
  channel_callbacks_.channel_pty_request_function = &pty_request;
  channel_callbacks_.channel_pty_window_change_function = &window_change;
  channel_callbacks_.channel_shell_request_function = &shell_request;
  channel_callbacks_.channel_exec_request_function = &exec_request;
  channel_callbacks_.channel_subsystem_request_function = &subsystem_request;
  channel_callbacks_.channel_env_request_function = &env_request;
  channel_callbacks_.channel_auth_agent_req_function = &agent_request;
}

SshConnection::~SshConnection() {
  if (event_) {
    ssh_event_remove_session(event_, ssh_);
    ssh_event_free(event_);
  }
  if (ssh_) ssh_free(ssh_);  // the channel with it, and libssh's descriptor
}

void SshConnection::start() {
  if (closed()) {
    log_line(line("ssh connection could not be taken"));
    return;
  }
  grace_.expires_after(LOGIN_GRACE);
  grace_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (!error && self->caller_.phase() < CallerPhase::running) {
      self->end_connection("no shell within the login grace time");
    }
  });
  drive();
}

// --- Driving libssh ---

// Rounds of libssh and act() while the socket has more for them. The one poll after each
// round asks for room too while libssh holds output, so that output waiting for room goes
// in the next round, not after another wake-up; and when it finds nothing, the waits are
// armed without asking again.
void SshConnection::drive() {
  for (int round = 0; round < ROUNDS && !closed(); ++round) {
    if (!run_libssh()) return;
    act();
    if (closed()) return;
    const bool write_pending = (ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) != 0;
    pollfd ready{socket_.native_handle(),
                 static_cast<short>(POLLIN | (write_pending ? POLLOUT : 0)), 0};
    if (::poll(&ready, 1, 0) != 1 || ready.revents == 0) {
      arm(false);
      return;
    }
  }
  arm();
}

// Lets libssh take what has arrived; false once the connection has ended.
bool SshConnection::run_libssh() {
  if (caller_.phase() == CallerPhase::negotiating) {
    const int result = ssh_handle_key_exchange(ssh_);
    if (result == SSH_ERROR && !ssh_get_clientbanner(ssh_)) {
      // Gone before its banner: a probe (a balancer's check that reads the server's banner),
      // counted and not logged.
      reception_.setup().metrics->probe(ListenerKind::ssh);
      end_connection("");
      return false;
    }
    if (result == SSH_ERROR) {
      end_connection(std::string("key exchange failed: ") + ssh_get_error(ssh_));
      return false;
    }
    if (result == SSH_OK) {
      caller_.enter(CallerPhase::logging_in);
      event_ = ssh_event_new();
      if (!event_ || ssh_event_add_session(event_, ssh_) != SSH_OK) {
        end_connection("cannot wait on the connection");
        return false;
      }
    }
  } else {
    ssh_event_dopoll(event_, 0);
  }
  if ((ssh_get_status(ssh_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
    caller_closed_ = true;
    end_connection("");
    return false;
  }
  return true;
}

// Waits for the socket: readable always, writable while libssh has output it could not
// send. A readiness that came while the connection was not waiting is seen first: by a
// poll of the socket for input unless a wait for it was already under way (which sees
// all that comes), and for room by libssh's own poll in a round at once (libssh sends only
// after its poll has found room, so asking first would be a second poll); `may_be_ready`
// false when the caller has just polled for both and found nothing.
void SshConnection::arm(bool may_be_ready) {
  if (closed()) return;
  const bool write_pending = (ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) != 0;
  bool ready = may_be_ready && write_pending;
  if (may_be_ready && !write_pending && !waiting_read_) {
    pollfd readable{socket_.native_handle(), POLLIN, 0};
    ready = ::poll(&readable, 1, 0) == 1 && readable.revents != 0;
  }
  if (ready) {
    if (!step_posted_) {
      step_posted_ = true;
      asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->step_posted_ = false;
        self->drive();
      });
    }
    return;
  }
  if (!waiting_read_) {
    waiting_read_ = true;
    socket_.async_wait(asio::posix::stream_descriptor::wait_read,
                       [self = shared_from_this()](boost::system::error_code error) {
                         self->waiting_read_ = false;
                         if (!error) self->drive();
                       });
  }
  if (write_pending && !waiting_write_) {
    waiting_write_ = true;
    socket_.async_wait(asio::posix::stream_descriptor::wait_write,
                       [self = shared_from_this()](boost::system::error_code error) {
                         self->waiting_write_ = false;
                         if (!error) self->drive();
                       });
  }
}

// An event from the program's side: acted on from the event loop, not from inside the call.
void SshConnection::post_step() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->closed()) return;
    self->act();
    self->arm();
  });
}

// Acts on what libssh's callbacks noted.
void SshConnection::act() {
  if (closed()) return;
  if (auth_attempts_ > MAX_AUTH_ATTEMPTS) {
    end_connection("too many authentication attempts");
    return;
  }
  if (refusals_ > MAX_REFUSALS) {
    end_connection("too many refused requests");
    return;
  }
  if (window_exceeded_) {
    // As OpenSSH ends a peer that sends past the window it was given.
    end_connection("channel: rcvd too much data (the caller sent past the SSH window)", true);
    return;
  }
  if (shell_requested_ && caller_.phase() == CallerPhase::waiting_for_shell) start_program();
  pass_input();
  write_output();
  if (caller_.phase() == CallerPhase::ending && output_.empty() && !channel_closed_ &&
      (ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) == 0) {
    close_channel();
  }
}

// --- The session ---

void SshConnection::start_program() {
  caller_.enter(CallerPhase::running);
  grace_.cancel();
  auto opened =
      reception_.open_session(ListenerKind::ssh, connection_.client(), socket_.get_executor());
  if (const Refusal* why = std::get_if<Refusal>(&opened)) {
    output_ = TerminalCaller::refusal_line(*why);
    caller_.enter(CallerPhase::ending);
    return;
  }
  session_ = std::get<std::shared_ptr<ProgramSession>>(std::move(opened));
  session_->attach(shared_from_this());
  session_->start(ProgramSettings{size_, term_, remote_link_});
}

void SshConnection::pass_input() {
  if (!caller_.may_hand_over(session_.get())) return;
  if (caller_.held_input() == 0 && input_held_back_ && channel_) {
    std::string chunk(INPUT_CHUNK, '\0');
    const int got = ssh_channel_read_nonblocking(channel_, chunk.data(),
                                                 static_cast<uint32_t>(chunk.size()), 0);
    if (got > 0) {
      chunk.resize(static_cast<std::size_t>(got));
      session_->count_input(chunk.size());
      caller_.hold_input(chunk);
    } else {
      input_held_back_ = false;
    }
  }
  caller_.hand_over(session_.get());
}

void SshConnection::input_taken() {
  caller_.input_taken();
  post_step();
}

void SshConnection::program_output(std::string_view bytes) {
  output_.append(bytes);
  caller_.output_arrived();
  post_step();
}

void SshConnection::write_output() {
  while (!output_.empty() && channel_ && !channel_closed_ &&
         caller_.phase() < CallerPhase::closing) {
    const uint32_t window = ssh_channel_window_size(channel_);
    if (window == 0 || (ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) != 0) return;
    const std::size_t length = std::min({output_.size(), OUTPUT_CHUNK, std::size_t{window}});
    const int written = ssh_channel_write(channel_, output_.data(), static_cast<uint32_t>(length));
    if (written < 0) {
      end_connection("");
      return;
    }
    output_.erase(0, static_cast<std::size_t>(written));
    if (written == 0) return;
  }
  if (output_.empty() && (ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) == 0) {
    caller_.output_sent(session_.get());
  }
}

void SshConnection::session_ended(const SessionOutcome& outcome) {
  caller_.enter(CallerPhase::ending);
  if (outcome.caller_gone || closed()) return;
  output_ += TerminalCaller::last_words(outcome, size_);
  post_step();
}

void SshConnection::close_channel() {
  if (!channel_) {
    caller_.enter(CallerPhase::closing);
    end_connection("");
    return;
  }
  ssh_channel_request_send_exit_status(channel_, 0);
  ssh_channel_send_eof(channel_);
  ssh_channel_close(channel_);
  caller_.close_after_grace([self = shared_from_this()] { self->end_connection(""); });
}

// Ends the connection at once; `why`, if any, goes to the log. The session, if it still
// runs, ends as if its caller had left, or as one that broke the protocol.
void SshConnection::end_connection(std::string_view why, bool broke_protocol) {
  const CallerPhase was = caller_.phase();
  if (was == CallerPhase::closed) return;
  caller_.enter(CallerPhase::closed);
  if (!why.empty()) log_line(line("ssh connection ended: " + std::string(why)));
  grace_.cancel();
  caller_.stop_close_wait();
  boost::system::error_code ignored;
  socket_.close(ignored);
  if (!caller_closed_) ssh_disconnect(ssh_);
  if (session_ && was < CallerPhase::ending) session_->caller_left(broke_protocol);
}

void SshConnection::refuse(std::string_view what) {
  ++refusals_;
  log_line(line("ssh connection: refused " + std::string(what)));
}

std::string SshConnection::line(std::string_view text) const {
  return connection_.client().to_string() + " " + std::string(text);
}

// --- libssh's callbacks: they note what was asked; act() does the rest ---

int SshConnection::authenticate() {
  ++auth_attempts_;
  if (auth_attempts_ > MAX_AUTH_ATTEMPTS) return SSH_AUTH_DENIED;
  caller_.enter(CallerPhase::waiting_for_shell);
  return SSH_AUTH_SUCCESS;
}

int SshConnection::auth_none(ssh_session, const char*, void* self) {
  return self_of(self).authenticate();
}

int SshConnection::auth_password(ssh_session, const char*, const char*, void* self) {
  // The password is neither looked at nor kept: callers have no account here.
  return self_of(self).authenticate();
}

int SshConnection::auth_key(ssh_session, const char*, ssh_key, char state, void* self) {
  // Any key is welcome (the offer is answered yes), once the caller proves it holds it.
  if (state == SSH_PUBLICKEY_STATE_NONE) return SSH_AUTH_SUCCESS;
  if (state != SSH_PUBLICKEY_STATE_VALID) {
    ++self_of(self).auth_attempts_;
    return SSH_AUTH_DENIED;
  }
  return self_of(self).authenticate();
}

ssh_channel SshConnection::open_channel(ssh_session, void* self) {
  SshConnection& connection = self_of(self);
  if (connection.caller_.phase() < CallerPhase::waiting_for_shell) return nullptr;
  if (connection.channel_) {
    connection.refuse("a second channel: one session a connection");
    return nullptr;
  }
  connection.channel_ = ssh_channel_new(connection.ssh_);
  if (connection.channel_) {
    ssh_set_channel_callbacks(connection.channel_, &connection.channel_callbacks_);
  }
  return connection.channel_;
}

int SshConnection::on_message(ssh_session, ssh_message message, void* self) {
  SshConnection& connection = self_of(self);
  // Whatever arrives here gets libssh's default answer, a refusal (the return value 1).
  switch (ssh_message_type(message)) {
    case SSH_REQUEST_AUTH:  // a method offered by no one here (keyboard-interactive ...)
      ++connection.auth_attempts_;
      break;
    case SSH_REQUEST_CHANNEL_OPEN:
      if (ssh_message_subtype(message) == SSH_CHANNEL_DIRECT_TCPIP) {
        connection.refuse(
            "port forwarding (direct-tcpip, as ssh -L and -W ask): nothing is forwarded");
      } else {
        connection.refuse("a channel other than a session: nothing is forwarded");
      }
      break;
    case SSH_REQUEST_CHANNEL:
      if (ssh_message_subtype(message) == SSH_CHANNEL_REQUEST_X11) {
        connection.refuse("X11 forwarding: nothing is forwarded");
      } else {
        ++connection.refusals_;
      }
      break;
    case SSH_REQUEST_GLOBAL:
      if (ssh_message_subtype(message) == SSH_GLOBAL_REQUEST_TCPIP_FORWARD) {
        connection.refuse(
            "remote port forwarding (tcpip-forward, as ssh -R asks): nothing is forwarded");
      }
      break;
    default:  // the service requests, which the default answer grants
      break;
  }
  return 1;
}

int SshConnection::channel_data(ssh_session, ssh_channel, void*, uint32_t length, int is_stderr,
                                void* self) {
  SshConnection& connection = self_of(self);
  // A client's standard error means nothing here, nor anything after the session's end,
  // nor anything before the shell is asked for: none of it is kept.
  if (is_stderr || connection.caller_.phase() >= CallerPhase::ending ||
      connection.window_exceeded_ || !connection.shell_requested_) {
    return static_cast<int>(length);
  }
  // `length` is all libssh holds for the channel, this packet's bytes and those before.
  if (length > MOST_HELD_INPUT) {
    connection.window_exceeded_ = true;  // act() ends the connection; nothing more is kept
    return static_cast<int>(length);
  }
  // Taken by pass_input() when the program can have it; until then it stays in libssh's
  // buffer, and the channel's window holds the caller back.
  connection.input_held_back_ = true;
  return 0;
}

void SshConnection::channel_close(ssh_session, ssh_channel, void* self) {
  SshConnection& connection = self_of(self);
  connection.channel_closed_ = true;
  asio::post(connection.socket_.get_executor(),
             [keep = connection.shared_from_this()] { keep->end_connection(""); });
}

int SshConnection::pty_request(ssh_session, ssh_channel, const char* term, int columns, int rows,
                               int, int, void* self) {
  SshConnection& connection = self_of(self);
  if (connection.shell_requested_) return SSH_ERROR;
  connection.size_ = window_of(columns, rows);
  const std::optional<std::string> name = plain_terminal_name(term ? term : "");
  connection.term_ = name.value_or(std::string(DEFAULT_TERMINAL));
  return SSH_OK;
}

int SshConnection::window_change(ssh_session, ssh_channel, int columns, int rows, int, int,
                                 void* self) {
  SshConnection& connection = self_of(self);
  connection.size_ = window_of(columns, rows);
  if (connection.session_) connection.session_->resize(connection.size_);
  return SSH_OK;
}

int SshConnection::shell_request(ssh_session, ssh_channel, void* self) {
  SshConnection& connection = self_of(self);
  if (connection.shell_requested_) {
    connection.refuse("a second shell: one session a connection");
    return SSH_ERROR;
  }
  connection.shell_requested_ = true;
  return SSH_OK;
}

int SshConnection::exec_request(ssh_session, ssh_channel, const char*, void* self) {
  // What the command names is never looked at: no command ever runs here.
  self_of(self).refuse("exec: no command ever runs here, only the program");
  return SSH_ERROR;
}

int SshConnection::subsystem_request(ssh_session, ssh_channel, const char*, void* self) {
  self_of(self).refuse("a subsystem (sftp and the like): only the program runs here");
  return SSH_ERROR;
}

int SshConnection::env_request(ssh_session, ssh_channel, const char*, const char*, void*) {
  return SSH_ERROR;  // the program's environment is the server's own (LANG and the like)
}

void SshConnection::agent_request(ssh_session, ssh_channel, void* self) {
  // libssh answers yes where a reply is wanted (OpenSSH asks for none), but the server
  // never opens the agent's channel: nothing is forwarded.
  self_of(self).refuse("agent forwarding: nothing is forwarded");
}

}  // namespace vornapp_server
