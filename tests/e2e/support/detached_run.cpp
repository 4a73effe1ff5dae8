/*
 * Forks and executes a program, then gathers its two output streams and its exit status in a
 * single poll loop. The loop ends once the process has been reaped and both pipes have reached
 * their end, or at the deadline, when a process still running is killed. Failed setup calls in the
 * parent throw with the errno text.
 */
#include "tests/e2e/support/detached_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/e2e/support/process_handle.h"

namespace vornapp::e2e {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads what is there; false at the end of the pipe.
bool drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    // An empty pipe or an interrupted read leaves the stream open for the next poll; end of file
    // or another error closes it.
    return got < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

}  // namespace

DetachedResult run_detached(const std::vector<std::string>& argv, Milliseconds timeout) {
  std::vector<std::string> argv_strings = argv;
  std::vector<char*> pointers;
  pointers.reserve(argv_strings.size() + 1);
  // execv wants writable, null-terminated pointers. They point into the copied strings, which must
  // stay unchanged until the fork.
  for (auto& argument : argv_strings) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) fail("pipe2");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    setsid();  // a new session: no controlling terminal at all
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(err[1], STDERR_FILENO) < 0) {
      // _exit skips the exit handlers and buffered output inherited from the parent. The caller
      // sees 126 for failed setup and 127 for a failed exec.
      _exit(126);
    }
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never meet the end of the pipe.
  close(out[1]);
  close(err[1]);
  // drain reads until nothing is left, so a blocking pipe would hold it past the deadline.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  const int pidfd = open_process_handle(pid);
  if (pidfd < 0) fail("pidfd_open");

  DetachedResult result;
  bool out_open = true;
  bool err_open = true;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!result.status || out_open || err_open) {
    pollfd watched[3];
    nfds_t count = 0;
    if (out_open) watched[count++] = pollfd{out[0], POLLIN, 0};
    if (err_open) watched[count++] = pollfd{err[0], POLLIN, 0};
    if (!result.status) watched[count++] = pollfd{pidfd, POLLIN, 0};
    // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(watched, count, static_cast<int>(left)) == 0) break;
    if (out_open) out_open = drain(out[0], result.standard_output);
    if (err_open) err_open = drain(err[0], result.standard_error);
    int status = 0;
    // A wake-up may come from a pipe alone, so this must not block.
    if (!result.status && waitpid(pid, &status, WNOHANG) == pid) result.status = ExitStatus{status};
  }
  if (!result.status) {
    kill(pid, SIGKILL);
    // Reaps the killed child; the status stays empty to mark the timeout.
    waitpid(pid, nullptr, 0);
  }
  close(pidfd);
  close(out[0]);
  close(err[0]);
  return result;
}

}  // namespace vornapp::e2e
