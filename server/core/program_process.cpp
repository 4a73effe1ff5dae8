#include "server/core/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <vector>

#include "posix/close_on_exec.h"
#include "posix/exec_report.h"
#include "server/core/sandbox.h"

namespace vornapp_server {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

winsize window_of(TerminalSize size) {
  winsize window{};
  window.ws_col = static_cast<unsigned short>(size.columns);
  window.ws_row = static_cast<unsigned short>(size.rows);
  return window;
}

// Keys that arrive before the program has taken its terminal are only keys: no signal from
// Ctrl+C or Ctrl+\, no echo, no line editing, no Enter turned into a line feed, the same input
// modes the program sets itself. Output is left as it is for the program to set.
bool make_input_raw(int terminal) {
  termios settings{};
  if (::tcgetattr(terminal, &settings) != 0) return false;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return ::tcsetattr(terminal, TCSANOW, &settings) == 0;
}

std::vector<std::string> environment_for(const std::filesystem::path& directory,
                                         const ProgramSettings& settings) {
  std::vector<std::string> environment = {"TERM=" + settings.term, "LANG=C.UTF-8",
                                          "HOME=" + directory.string(),
                                          "PATH=/usr/local/bin:/usr/bin:/bin"};
  if (!settings.remote_link.empty()) {
    environment.push_back("SSH_CONNECTION=" + settings.remote_link);
  }
  if (settings.term_guessed) environment.emplace_back("VORNAPP_TERM_GUESSED=1");
  if (SANITIZED_BUILD) environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only calls that are safe there. Tells errno
// through `report` if the program cannot be started.
[[noreturn]] void become_program(int terminal, const char* directory, const char* program,
                                 char* const argv[], char* const envp[],
                                 const vornapp_posix::ExecReport& report, int descriptor_limit,
                                 const ProgramSandbox& sandbox) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  if (::setsid() >= 0 && ::ioctl(terminal, TIOCSCTTY, 0) == 0 && ::dup2(terminal, 0) == 0 &&
      ::dup2(terminal, 1) == 1 && ::dup2(terminal, 2) == 2 && ::chdir(directory) == 0) {
    if (terminal > 2) ::close(terminal);
    // Every descriptor past standard error is closed by the exec. The server's sockets (the
    // listening one, every visitor's connection) are made without close-on-exec, and a
    // program holding them would keep the port bound and other visitors' connections open
    // after the server has let them go.
    vornapp_posix::close_on_exec_from(3, descriptor_limit);
    // Then the program's own sandbox, the last step before it starts.
    if (const int failure = sandbox.enter(directory)) {
      report.tell(failure);
      ::_exit(127);
    }
    ::execve(program, argv, envp);
  }
  report.tell(errno);
  ::_exit(127);
}

}  // namespace

ProgramProcess::ProgramProcess(const std::filesystem::path& program,
                               const std::filesystem::path& directory,
                               const ProgramSettings& settings) {
  terminal_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal_.valid()) fail("posix_openpt");
  if (::grantpt(terminal_.get()) != 0 || ::unlockpt(terminal_.get()) != 0) fail("unlockpt");
  char name[128];
  if (::ptsname_r(terminal_.get(), name, sizeof name) != 0) fail("ptsname");
  const vornapp_posix::UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.valid()) fail("open terminal");
  const winsize window = window_of(settings.size);
  if (::ioctl(terminal_.get(), TIOCSWINSZ, &window) != 0) fail("TIOCSWINSZ");
  if (!make_input_raw(slave.get())) fail("tcsetattr");

  std::string program_path = program.string();
  std::string directory_path = directory.string();
  std::vector<std::string> arguments = {"vornapp"};
  std::vector<std::string> environment = environment_for(directory, settings);
  const std::vector<char*> argv = pointers_to(arguments);
  const std::vector<char*> envp = pointers_to(environment);

  const long open_max = ::sysconf(_SC_OPEN_MAX);
  const int descriptor_limit =
      open_max > 0 && open_max < INT_MAX ? static_cast<int>(open_max) : INT_MAX;

  const ProgramSandbox& sandbox = ProgramSandbox::for_program(program);
  vornapp_posix::ExecReport report;
  if (!report.valid()) fail("pipe2");

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // The slave's descriptor is close-on-exec; the copies on 0-2 are not.
    become_program(slave.get(), directory_path.c_str(), program_path.c_str(), argv.data(),
                   envp.data(), report, descriptor_limit, sandbox);
  }

  exit_notice_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  const int notice_failure = errno;
  int failure = report.outcome();
  if (failure != 0 || !exit_notice_.valid()) {
    if (failure == 0) failure = notice_failure;
    signal_group(SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    errno = failure;
    fail("start program");
  }
  const int flags = ::fcntl(terminal_.get(), F_GETFL);
  ::fcntl(terminal_.get(), F_SETFL, flags | O_NONBLOCK);
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0 && !reaped_) {
    signal_group(SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void ProgramProcess::resize(int terminal, TerminalSize size) const {
  const winsize window = window_of(size);
  ::ioctl(terminal, TIOCSWINSZ, &window);
}

void ProgramProcess::signal_group(int signal) const {
  if (pid_ > 0 && !reaped_) ::kill(-pid_, signal);
}

std::optional<int> ProgramProcess::reap() {
  if (reaped_) return std::nullopt;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return std::nullopt;
  reaped_ = true;
  return status;
}

}  // namespace vornapp_server
