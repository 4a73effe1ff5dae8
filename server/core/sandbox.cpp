#include "server/core/sandbox.h"

#include <sys/prctl.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "server/core/session_log.h"

namespace vornapp_server {

const ProgramSandbox& ProgramSandbox::for_program(const std::filesystem::path& program) {
  // A server has one program; a test process may start others.
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::unique_ptr<const ProgramSandbox>> made;
  const std::lock_guard lock(mutex);
  std::unique_ptr<const ProgramSandbox>& sandbox = made[program];
  if (!sandbox) sandbox.reset(new ProgramSandbox(program));
  return *sandbox;
}

ProgramSandbox::ProgramSandbox(const std::filesystem::path& program)
    : landlock_(LandlockPlan::for_this_kernel(program.string(), missing_)) {
  if (!seccomp_.available()) {
    missing_ += std::string(missing_.empty() ? "" : "; ") +
                "no seccomp filter in this kernel: the programs may make every system call";
  }
  std::string line = "program sandbox: Landlock ABI " + std::to_string(landlock_.abi()) +
                     (seccomp_.available() ? ", seccomp filter" : "") + ", no_new_privs, limits";
  if (SANITIZED_BUILD) line += " (no address space limit in a sanitized build)";
  if (!missing_.empty()) line += "; not applied: " + missing_;
  log_line(line);
}

int ProgramSandbox::enter(const char* folder) const noexcept {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  // Landlock opens its paths first: the server's descriptors are still open here (until the
  // exec closes them), more than the program's limit of open files.
  if (const int failure = landlock_.enter(folder)) return failure;
  for (const ProgramLimit& limit : PROGRAM_LIMITS) {
    if (SANITIZED_BUILD && limit.resource == RLIMIT_AS) continue;
    const rlimit value{limit.soft, limit.hard};
    if (::setrlimit(limit.resource, &value) != 0) return errno;
  }
  return seccomp_.load();
}

}  // namespace vornapp_server
