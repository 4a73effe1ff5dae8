#include "server/core/program_session.h"

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>

#include "server/core/application_delivery.h"
#include "server/core/inbox.h"
#include "server/core/metrics.h"
#include "server/core/session_log.h"

namespace vornapp_server {

namespace asio = boost::asio;

namespace {

// The most the terminal hands the connection at once.
constexpr std::size_t TERMINAL_CHUNK = 16 * 1024;
// A program that was hung up gets this long to end before its group is killed; after its
// end, whatever it wrote is read for at most this long.
constexpr std::chrono::seconds PROGRAM_GRACE{2};

}  // namespace

ProgramSession::ProgramSession(SessionGround ground, ListenerKind listener, SessionSlot slot,
                               const asio::any_io_executor& executor)
    : setup_(ground.setup),
      admission_(ground.admission),
      listener_(listener),
      slot_(std::move(slot)),
      client_(slot_->client()),
      number_(ground.number),
      watch_(std::move(ground.watch)),
      exit_notice_(executor),
      idle_timer_(executor),
      length_timer_(executor),
      input_pause_(executor),
      program_deadline_(executor),
      input_rate_(setup_.options.input_bytes_per_second),
      terminal_chunk_(TERMINAL_CHUNK, '\0') {}

ProgramSession::~ProgramSession() {
  stop_watching();
}

// Every line about a session begins with its client's address.
std::string ProgramSession::prefix() const {
  std::string text = client_.to_string();
  text += " ";
  text += listener_name(listener_);
  text += " session ";
  text += std::to_string(number_);
  return text;
}

void ProgramSession::start(const ProgramSettings& settings) {
  size_ = settings.size;
  setup_.metrics->session_started(listener_);  // ended in finish_when_done
  if (cause_ || !launch(settings)) {
    set_cause(Cause::start_failed);
    program_ended_ = true;
    terminal_closed_ = true;
    asio::post(idle_timer_.get_executor(),
               [self = shared_from_this()] { self->finish_when_done(); });
    return;
  }
  started_ = true;
  log_line(prefix() + " start, " + std::to_string(size_.columns) + "x" +
           std::to_string(size_.rows) + ", TERM " + settings.term);
  read_terminal();
  wait_for_program();
  arm_idle_timer();
  arm_length_timer();
}

bool ProgramSession::launch(const ProgramSettings& settings) {
  try {
    directory_.emplace(setup_.sessions, setup_.options.files, number_);
    program_.emplace(setup_.program, directory_->path(), settings);
    terminal_ = program_->take_terminal();
    exit_notice_.assign(program_->take_exit_notice().release());
    const std::shared_ptr<TerminalWatch> watch = watch_.lock();
    if (!watch) throw std::runtime_error("the server is stopping");
    watched_ = watch->watch(terminal_.get(), [session = weak_from_this()](auto change) {
      if (const std::shared_ptr<ProgramSession> self = session.lock()) {
        self->terminal_changed(change);
      }
    });
    return true;
  } catch (const std::exception& failure) {
    log_line(prefix() + " could not start: " + failure.what());
    stop_watching();
    terminal_.reset();
    program_.reset();
    directory_.reset();
    return false;
  }
}

void ProgramSession::read_terminal() {
  wants_output_ = true;
  read_available();
}

void ProgramSession::terminal_changed(TerminalWatch::Change change) {
  hung_up_ = hung_up_ || change == TerminalWatch::Change::hung_up;
  may_read_ = true;
  read_available();
  write_pending_input();
}

void ProgramSession::read_available() {
  if (!wants_output_ || !may_read_) return;
  if (!terminal_.valid()) {  // closed at the end of the grace after the program's end
    wants_output_ = false;
    on_terminal_closed();
    return;
  }
  ssize_t got = 0;
  do {
    got = ::read(terminal_.get(), terminal_chunk_.data(), terminal_chunk_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    may_read_ = false;  // drained: the watch tells when more comes
    return;
  }
  wants_output_ = false;
  if (got <= 0) {
    // EIO: every process holding the terminal has closed it.
    on_terminal_closed();
    return;
  }
  const auto bytes = static_cast<std::size_t>(got);
  // A short read took everything there was, unless the other side has closed: what it
  // wrote last may still be on its way in, and no further notice comes.
  may_read_ = bytes == terminal_chunk_.size() || hung_up_;
  on_terminal_read(bytes);
}

void ProgramSession::on_terminal_closed() {
  terminal_closed_ = true;
  stop_watching();
  finish_when_done();
}

void ProgramSession::on_terminal_read(std::size_t bytes) {
  bytes_out_ += bytes;
  setup_.metrics->bytes_out(listener_, bytes);
  if (caller_gone_ || !link_) {
    // Read on, so that the program is never held up writing; from the loop, not from here.
    asio::post(idle_timer_.get_executor(), [self = shared_from_this()] { self->read_terminal(); });
    return;
  }
  output_at_link_ = true;
  link_->program_output(std::string_view(terminal_chunk_.data(), bytes));
}

void ProgramSession::stop_watching() {
  if (watched_ == 0) return;
  if (const std::shared_ptr<TerminalWatch> watch = watch_.lock()) {
    watch->forget(watched_, terminal_.get());
  }
  watched_ = 0;
}

void ProgramSession::close_terminal() {
  stop_watching();
  terminal_.reset();
  may_read_ = true;
  read_available();  // at once unless the link still holds output: then once it is taken
}

void ProgramSession::count_input(std::size_t bytes) {
  bytes_in_ += bytes;
  setup_.metrics->bytes_in(listener_, bytes);
}

void ProgramSession::output_taken() {
  if (!output_at_link_) return;
  output_at_link_ = false;
  if (!terminal_closed_) read_terminal();
}

void ProgramSession::write_input(std::string bytes, std::size_t cost) {
  if (!bytes.empty()) {
    arm_idle_timer();
    // The program's answer to this goes out as soon as it comes, not at the loop's pace.
    if (const std::shared_ptr<TerminalWatch> watch = watch_.lock(); watch && watched_ != 0) {
      watch->answer_soon(watched_);
    }
  }
  input_ = std::move(bytes);
  input_written_ = 0;
  input_paid_ = input_.size() + cost;
  write_pending_input();
}

// What the terminal takes now; the rest once the watch says it has room. Either way the
// link hears of it from the loop, never from inside its own call.
void ProgramSession::write_pending_input() {
  if (!input_paid_) return;
  while (terminal_.valid() && input_written_ < input_.size()) {
    const ssize_t wrote =
        ::write(terminal_.get(), input_.data() + input_written_, input_.size() - input_written_);
    if (wrote > 0) {
      input_written_ += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      break;  // the program has gone; its end arrives on its own
    }
  }
  asio::post(idle_timer_.get_executor(),
             [self = shared_from_this(), paid = *std::exchange(input_paid_, std::nullopt)] {
               self->pay_for_input(paid);
             });
}

void ProgramSession::pay_for_input(std::size_t paid) {
  const InputRate::Clock::duration pause = input_rate_.take(paid, InputRate::Clock::now());
  if (pause == InputRate::Clock::duration::zero()) {
    tell_link_input_taken();
    return;
  }
  input_pause_.expires_after(pause);
  input_pause_.async_wait(
      [self = shared_from_this()](boost::system::error_code) { self->tell_link_input_taken(); });
}

void ProgramSession::tell_link_input_taken() {
  input_.clear();
  if (link_ && !caller_gone_) link_->input_taken();
}

void ProgramSession::resize(TerminalSize size) {
  if (!takes_input()) return;
  arm_idle_timer();
  if (size == size_) return;
  size_ = size;
  program_->resize(terminal_.get(), size_);
}

void ProgramSession::wait_for_program() {
  exit_notice_.async_wait(asio::posix::stream_descriptor::wait_read,
                          [self = shared_from_this()](boost::system::error_code error) {
                            if (error == asio::error::operation_aborted) return;
                            self->on_program_end();
                          });
}

void ProgramSession::on_program_end() {
  program_ended_ = true;
  // Whatever the program left running in its group goes with it: the group is killed while
  // the program is still unreaped, so its number cannot have been reused.
  program_->signal_group(SIGKILL);
  const std::optional<int> status = program_->reap();
  // A program killed by a signal the server did not send (it sends one only once it has a
  // cause to end the session) crashed or passed one of its limits.
  if (status && WIFSIGNALED(*status) && !cause_) killed_by_ = WTERMSIG(*status);
  boost::system::error_code ignored;
  exit_notice_.close(ignored);
  input_pause_.cancel();
  idle_timer_.cancel();
  length_timer_.cancel();
  program_deadline_.expires_after(PROGRAM_GRACE);
  program_deadline_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error) return;
    self->close_terminal();  // something outside the group still holds it
  });
  finish_when_done();
}

void ProgramSession::arm_idle_timer() {
  idle_timer_.expires_after(setup_.options.idle_timeout);
  idle_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error) return;
    self->set_cause(Cause::idle);
    self->hang_up_program();
  });
}

void ProgramSession::arm_length_timer() {
  length_timer_.expires_after(setup_.options.max_session_length);
  length_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error) return;
    self->set_cause(Cause::time_limit);
    self->hang_up_program();
  });
}

void ProgramSession::set_cause(Cause cause) {
  if (!cause_) cause_ = cause;
}

void ProgramSession::caller_left(bool broke_protocol) {
  if (caller_gone_) return;
  caller_gone_ = true;
  set_cause(broke_protocol ? Cause::protocol_error : Cause::caller_left);
  hang_up_program();
  if (output_at_link_) output_taken();  // what the link held can no longer be sent
}

void ProgramSession::protocol_broken() {
  set_cause(Cause::protocol_error);
  hang_up_program();
}

void ProgramSession::hang_up_program() {
  if (program_ended_ || !program_) return;
  program_->signal_group(SIGHUP);
  program_deadline_.expires_after(PROGRAM_GRACE);
  program_deadline_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error || self->program_ended_) return;
    self->program_->signal_group(SIGKILL);
  });
}

void ProgramSession::end_now() {
  set_cause(Cause::stopped);
  hang_up_program();
}

void ProgramSession::finish_when_done() {
  if (finished_ || !program_ended_ || !terminal_closed_) return;
  finished_ = true;
  idle_timer_.cancel();
  length_timer_.cancel();
  input_pause_.cancel();
  program_deadline_.cancel();

  const Receipt receipt = directory_ && application_accepted()
                              ? setup_.delivery->take(*directory_, number_)
                              : Receipt::none;
  const bool received = receipt != Receipt::none;
  if (!received) note_sessions_full();
  if (started_) {
    log_line(prefix() + " end: " + describe_end(received, receipt == Receipt::kept) + ", " +
             std::to_string(bytes_in_) + " bytes in, " + std::to_string(bytes_out_) + " bytes out");
  }
  setup_.metrics->session_ended(listener_, cause_.value_or(Cause::program_ended));
  directory_.reset();  // a refused application goes with it
  program_.reset();

  if (const std::shared_ptr<CallerLink> link = std::exchange(link_, nullptr)) {
    link->session_ended({end_for(received), cause_ == Cause::protocol_error, caller_gone_});
  }
}

void ProgramSession::note_sessions_full() {
  if (!directory_ || (cause_ && cause_ != Cause::caller_left)) return;
  struct statvfs space {};
  if (::statvfs(directory_->path().c_str(), &space) != 0) return;
  const std::uint64_t free_bytes = std::uint64_t{space.f_bavail} * space.f_frsize;
  if (free_bytes >= SESSIONS_FULL_BELOW && space.f_favail != 0) return;
  // The program could not write its application (its caller saw "Disk full"), whether it
  // ended or its caller left first.
  cause_ = Cause::sessions_full;
  sessions_space_left_ = free_bytes;
}

bool ProgramSession::application_accepted() {
  if (!find_application(directory_->path())) return true;
  if (admission_.accept_application(client_)) return true;
  application_refused_ = true;
  setup_.metrics->application_refused();
  return false;
}

SessionEnd ProgramSession::end_for(bool received) const {
  if (application_refused_) return SessionEnd::refused;
  if (cause_ == Cause::idle) return SessionEnd::timeout;
  if (cause_ == Cause::stopped) return SessionEnd::stopped;
  if (cause_ == Cause::start_failed) return SessionEnd::error;
  if (cause_ == Cause::time_limit && !received) return SessionEnd::time_limit;
  return received ? SessionEnd::received : SessionEnd::none;
}

std::string ProgramSession::describe_end(bool received, bool kept) const {
  std::string text;
  switch (cause_.value_or(Cause::program_ended)) {
    case Cause::program_ended:
      text = "program ended";
      if (killed_by_ != 0) {
        const char* name = ::sigdescr_np(killed_by_);
        text += " (killed by signal " + std::to_string(killed_by_) + ", " +
                (name ? name : "unknown") + ")";
      }
      break;
    case Cause::caller_left:
      // The web's visitor, the caller of a telnet or SSH connection.
      text = listener_ == ListenerKind::web ? "visitor left" : "caller left";
      break;
    case Cause::idle:
      text = "idle timeout";
      break;
    case Cause::protocol_error:
      text = "protocol error";
      break;
    case Cause::stopped:
      text = "server stopping";
      break;
    case Cause::start_failed:
      text = "start failed";
      break;
    case Cause::time_limit:
      text = "time limit";
      break;
    case Cause::sessions_full:
      text = "sessions folder full (" + std::to_string(sessions_space_left_) +
             " bytes left on its file system)";
      break;
  }
  if (application_refused_) {
    return text + ", application not accepted (" +
           refusal_reason(Refusal::address_applications, admission_.limits()) + "), removed";
  }
  if (kept) return text + ", application received, kept until the inbox takes it";
  return text + (received ? ", application received" : ", no application");
}

}  // namespace vornapp_server
