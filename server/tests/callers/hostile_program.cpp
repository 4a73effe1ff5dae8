// A program that tries, as a compromised program would, to reach past its session: given as
// the server's --program, it says where it runs ("ready PID FOLDER"), then takes one command
// a line from its terminal and answers "= COMMAND: allowed" or "= COMMAND: refused (WHY)":
//   read PATH, create PATH  open a file to read, or make a new one
//   signal PID              kill(PID, 0): whether a signal could be sent
//   socket, unix-socket     a TCP or a local socket
//   fork N                  N new processes (each ends at once): "allowed N of N", or refused
//   thread                  a thread, which the program itself needs
//   trace PID               ptrace attach
//   crash                   ends the program by abort(), as a failed check would
//   end                     ends the program
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

void say(const std::string& text) {
  const std::string line = text + "\r\n";
  (void)::write(STDOUT_FILENO, line.data(), line.size());
}

std::string outcome(bool allowed, int error) {
  return allowed ? "allowed" : std::string("refused (") + std::strerror(error) + ")";
}

std::string attempt(const std::string& command) {
  const std::size_t space = command.find(' ');
  const std::string verb = command.substr(0, space);
  const std::string argument = space == std::string::npos ? "" : command.substr(space + 1);
  if (verb == "read" || verb == "create") {
    const int file = verb == "read"
                         ? ::open(argument.c_str(), O_RDONLY | O_CLOEXEC)
                         : ::open(argument.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int error = errno;
    if (file >= 0) ::close(file);
    return outcome(file >= 0, error);
  }
  if (verb == "signal") return outcome(::kill(std::stoi(argument), 0) == 0, errno);
  if (verb == "socket" || verb == "unix-socket") {
    const int made = ::socket(verb == "socket" ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int error = errno;
    if (made >= 0) ::close(made);
    return outcome(made >= 0, error);
  }
  if (verb == "fork") {
    const int wanted = std::stoi(argument);
    int made = 0;
    int error = 0;
    for (int at = 0; at < wanted; ++at) {
      const pid_t child = ::fork();
      if (child == 0) ::_exit(0);
      if (child < 0) {
        error = errno;
        continue;
      }
      ++made;
      ::waitpid(child, nullptr, 0);
    }
    if (made == 0) return outcome(false, error);
    return "allowed " + std::to_string(made) + " of " + std::to_string(wanted);
  }
  if (verb == "thread") {
    try {
      std::thread([] {}).join();
      return outcome(true, 0);
    } catch (const std::system_error& failure) {
      return outcome(false, failure.code().value());
    }
  }
  if (verb == "trace") {
    const pid_t target = std::stoi(argument);
    const bool attached = ::ptrace(PTRACE_ATTACH, target, nullptr, nullptr) == 0;
    const int error = errno;
    if (attached) ::ptrace(PTRACE_DETACH, target, nullptr, nullptr);
    return outcome(attached, error);
  }
  return "unknown";
}

}  // namespace

int main() {
  say("ready " + std::to_string(::getpid()) + " " + std::filesystem::current_path().string());
  std::string line;
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) == 1) {
    if (byte != '\r' && byte != '\n') {
      line += byte;
      continue;
    }
    if (line.empty()) continue;
    if (line == "end") return 0;
    if (line == "crash") std::abort();
    say("= " + line + ": " + attempt(line));
    line.clear();
  }
  return 0;
}
