#include "tests/e2e/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/e2e/support/process_handle.h"

extern char** environ;

namespace vornapp::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// What a terminal that knows the keyboard protocol answers to "CSI ? u": no flags set yet.
constexpr std::string_view KEYBOARD_PROTOCOL_REPLY = "\x1b[?0u";
constexpr std::size_t READ_CHUNK = 65536;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<std::string> child_environment(const SessionOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  const auto remove = [&entries](const std::string& name) {
    std::erase_if(entries, [&name](const std::string& entry) {
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
  };
  for (const auto& name : options.unset_environment) remove(name);
  for (const auto& [name, value] : options.set_environment) {
    remove(name);
    std::string entry = name;
    entry += '=';
    entry += value;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Hands the terminal `tty` to process group `group`, as a shell does (SIGTTOU ignored, as
// the caller may be in the background).
void give_terminal_to(int tty, pid_t group) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(SIGTTOU, &ignore, &before);
  tcsetpgrp(tty, group);
  sigaction(SIGTTOU, &before, nullptr);
}

// In the session's leader: starts the job (the call returns in it) and stays to wait for
// it, taking the terminal back while it is stopped and giving it back at the next input;
// ends as the job ends. Async-signal-safe calls only.
void lead_job(int error_pipe) {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) _exit(126);
  const pid_t job = fork();
  if (job < 0) _exit(126);
  if (job == 0) {
    setpgid(0, 0);
    give_terminal_to(tty, getpid());
    close(tty);
    return;
  }
  close(error_pipe);  // the job's, to report a failed start
  setpgid(job, job);
  give_terminal_to(tty, job);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(126);
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      kill(getpid(), WTERMSIG(status));
      _exit(126);
    }
    if (!WIFSTOPPED(status)) continue;
    give_terminal_to(tty, getpgrp());
    [[maybe_unused]] ssize_t done =
        write(tty, JOB_STOPPED_NOTICE.data(), JOB_STOPPED_NOTICE.size());
    pollfd typed{tty, POLLIN, 0};
    while (poll(&typed, 1, -1) < 0 && errno == EINTR) {
    }
    char taken[256];
    done = read(tty, taken, sizeof taken);
    give_terminal_to(tty, job);
    kill(-job, SIGCONT);
  }
}

// In the child, between fork and exec: only async-signal-safe calls on data made before.
[[noreturn]] void become_program(int slave, const SessionOptions& options, char* const* argv,
                                 char* const* envp, int error_pipe) {
  if (login_tty(slave) != 0) _exit(126);
  if (options.stdin_from_null) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0) _exit(126);
    close(null);
  }
  if (!options.stdout_file.empty()) {
    const int file = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(126);
    close(file);
  }
  if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
    _exit(126);
  }
  // The program starts as from a shell: default dispositions, nothing blocked.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.as_job) lead_job(error_pipe);  // returns in the job
  execve(argv[0], argv, envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(error_pipe, &error, sizeof error);
  _exit(127);
}

}  // namespace

bool ExitStatus::exited() const {
  return WIFEXITED(wait_status);
}
int ExitStatus::code() const {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}
bool ExitStatus::killed_by(int signal_number) const {
  return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number;
}
std::string ExitStatus::describe() const {
  if (WIFEXITED(wait_status)) return "exited with status " + std::to_string(code());
  if (WIFSIGNALED(wait_status)) {
    return std::string("killed by signal ") + strsignal(WTERMSIG(wait_status));
  }
  return "wait status " + std::to_string(wait_status);
}

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)),
      emulator_(options_.rows, options_.columns, [this](std::string_view reply) {
        if (options_.answers_queries) pending_input_.append(reply);
      }) {
  if (options_.argv.empty()) throw std::runtime_error("PtySession: no program given");
  std::vector<std::string> argv_strings = options_.argv;
  std::vector<std::string> environment = child_environment(options_);
  const std::vector<char*> argv = pointers_to(argv_strings);
  const std::vector<char*> envp = pointers_to(environment);

  winsize size{};
  if (!options_.size_unset) {
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);
  }
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  // Not inherited by programs started later, which would keep the terminal from hanging up.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  tcgetattr(master_, &initial_settings_);
  if (!options_.typed_before_start.empty() &&
      write(master_, options_.typed_before_start.data(), options_.typed_before_start.size()) !=
          static_cast<ssize_t>(options_.typed_before_start.size())) {
    fail("typing before the start");
  }
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) fail("pipe2");

  started_at_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    close(master_);
    close(error_pipe[0]);
    become_program(slave, options_, argv.data(), envp.data(), error_pipe[1]);
  }
  close(slave);
  close(error_pipe[1]);
  int exec_error = 0;
  const ssize_t got = read(error_pipe[0], &exec_error, sizeof exec_error);
  close(error_pipe[0]);
  if (got > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    close(master_);
    errno = exec_error;
    fail("cannot start " + options_.argv[0]);
  }
  // Readable once the program has ended: poll wakes for it with no signal handler.
  pidfd_ = open_process_handle(pid_);
  if (pidfd_ < 0) fail("pidfd_open");
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  if (!exit_status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
}

bool PtySession::wait_until(const std::function<bool()>& condition, Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (!pump(deadline)) return condition();
  }
}

bool PtySession::send(std::string_view bytes, Milliseconds timeout) {
  pending_input_.append(bytes);
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!pending_input_.empty()) {
    if (!pump(deadline)) return pending_input_.empty();
  }
  return true;
}

void PtySession::resize(int rows, int columns) {
  emulator_.resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::send_signal(int signal_number) {
  if (!exit_status_) kill(pid_, signal_number);
}

void PtySession::hang_up() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  output_closed_ = true;
  pending_input_.clear();
}

std::optional<ExitStatus> PtySession::wait_exit(Milliseconds timeout) {
  wait_until([this] { return exit_status_.has_value() && output_closed_; }, timeout);
  return exit_status_;
}

pid_t PtySession::foreground_process_group() const {
  return tcgetpgrp(master_);
}

std::optional<termios> PtySession::current_settings() const {
  // On the master side this reads the settings of the terminal the program had.
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) return std::nullopt;
  return settings;
}

bool PtySession::pump(Clock::time_point deadline) {
  pollfd watched[2];
  nfds_t count = 0;
  if (!output_closed_) {
    const short input_room = pending_input_.empty() ? 0 : POLLOUT;
    watched[count++] = pollfd{master_, static_cast<short>(POLLIN | input_room), 0};
  }
  if (!exit_status_) watched[count++] = pollfd{pidfd_, POLLIN, 0};
  if (count == 0) return false;

  const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
  const int ready = poll(watched, count, static_cast<int>(std::max<long long>(left, 0)));
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  for (nfds_t at = 0; at < count; ++at) {
    if (watched[at].revents == 0) continue;
    if (watched[at].fd == pidfd_) {
      reap();
    } else {
      if (watched[at].revents & (POLLIN | POLLHUP | POLLERR)) read_output();
      if ((watched[at].revents & POLLOUT) && !output_closed_) write_input();
    }
  }
  return true;
}

void PtySession::read_output() {
  char buffer[READ_CHUNK];
  // Bounded, so that a waiting condition is looked at while a program floods the terminal.
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      take_output(std::string_view(buffer, static_cast<std::size_t>(got)));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // EIO (or end of file): every holder of the terminal's other side has closed it.
    output_closed_ = true;
    pending_input_.clear();
    return;
  }
}

void PtySession::take_output(std::string_view bytes) {
  output_.append(bytes);
  std::size_t fed = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (sequences_.take(bytes[at]) == ControlSequenceLog::Seen::keyboard_protocol_query &&
        options_.answer_keyboard_protocol_query) {
      // Feed the emulator up to the query first, so that the replies keep the order asked.
      emulator_.feed(bytes.substr(fed, at + 1 - fed));
      fed = at + 1;
      pending_input_.append(KEYBOARD_PROTOCOL_REPLY);
    }
  }
  emulator_.feed(bytes.substr(fed));
  if (!pending_input_.empty()) write_input();
}

void PtySession::write_input() {
  while (!pending_input_.empty()) {
    const ssize_t written = write(master_, pending_input_.data(), pending_input_.size());
    if (written <= 0) return;  // full for now (EAGAIN): poll says when there is room
    pending_input_.erase(0, static_cast<std::size_t>(written));
  }
}

void PtySession::reap() {
  int status = 0;
  const pid_t reaped = waitpid(pid_, &status, WNOHANG);
  if (reaped == pid_) exit_status_ = ExitStatus{status};
}

}  // namespace vornapp::e2e
