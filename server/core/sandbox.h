#pragma once

#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <string>

#include "server/core/sandbox_landlock.h"
#include "server/core/sandbox_seccomp.h"

namespace vornapp_server {

// Whether this is a build under AddressSanitizer, whose shadow memory takes terabytes of
// address space (no RLIMIT_AS then) and whose leak check at the end needs a tracing process
// (which the seccomp filter refuses, so the program is told to skip it).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED_BUILD = true;
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif

// One resource limit of every program, soft and hard.
struct ProgramLimit {
  int resource;
  rlim_t soft;
  rlim_t hard;
  const char* what;
};

// The limits fit the program's measured needs with room to spare: an idle title screen
// costs about 0.6% of a core (22 s of CPU in an hour's session), its memory peaks near
// 6 MB of address space (a thread for TYPE adds its stack and its malloc arena), it holds
// fewer than ten descriptors and writes one application file of a few kilobytes.
inline constexpr std::array PROGRAM_LIMITS = {
    ProgramLimit{RLIMIT_CPU, 900, 960, "CPU seconds"},
    ProgramLimit{RLIMIT_FSIZE, rlim_t{1} << 20, rlim_t{1} << 20, "bytes a file"},
    ProgramLimit{RLIMIT_NOFILE, 64, 64, "open files"},
    ProgramLimit{RLIMIT_CORE, 0, 0, "core dump"},
    ProgramLimit{RLIMIT_AS, rlim_t{256} << 20, rlim_t{256} << 20, "bytes of address space"},
};

// The sandbox each caller's program runs in, a new one for each program: the Landlock
// layer (sandbox_landlock.h: files, network, signals), the seccomp filter
// (sandbox_seccomp.h: no new process, none of the kernel's dangerous calls, no socket),
// no_new_privs, and PROGRAM_LIMITS. Prepared once for the program; what this kernel cannot
// apply is logged once, and the rest applied (Landlock's advice: degrade, do not refuse).
class ProgramSandbox {
 public:
  // The sandbox for `program`, made on the first call for it (and its line logged); throws
  // std::runtime_error when it cannot be made at all.
  static const ProgramSandbox& for_program(const std::filesystem::path& program);

  // In the child between fork and exec: enters the sandbox with `folder` (the session's)
  // as the one folder it may change. 0, or the errno of the layer that failed; the child
  // must then not start the program. Only system calls.
  int enter(const char* folder) const noexcept;

 private:
  explicit ProgramSandbox(const std::filesystem::path& program);

  std::string missing_;
  LandlockPlan landlock_;
  SeccompFilter seccomp_;
};

}  // namespace vornapp_server
