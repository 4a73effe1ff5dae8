#include "server/core/sandbox_seccomp.h"

#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

#include "posix/unique_fd.h"

namespace vornapp_server {

namespace {

// Refused with EPERM whatever their arguments. A name this architecture lacks is skipped.
constexpr std::array REFUSED = {
    // Other processes and a new one of its own (fork and clone without CLONE_THREAD below).
    "fork",
    "vfork",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "pidfd_getfd",
    "kcmp",
    // The machine: mounts, namespaces, kernels, modules, clocks, its name, swap, reboot.
    "mount",
    "umount2",
    "pivot_root",
    "chroot",
    "fsopen",
    "fsconfig",
    "fsmount",
    "fspick",
    "move_mount",
    "open_tree",
    "mount_setattr",
    "unshare",
    "setns",
    "kexec_load",
    "kexec_file_load",
    "init_module",
    "finit_module",
    "delete_module",
    "reboot",
    "swapon",
    "swapoff",
    "acct",
    "quotactl",
    "settimeofday",
    "clock_settime",
    "clock_adjtime",
    "adjtimex",
    "sethostname",
    "setdomainname",
    "syslog",
    "iopl",
    "ioperm",
    // The kernel's larger surfaces.
    "bpf",
    "perf_event_open",
    "userfaultfd",
    "io_uring_setup",
    "io_uring_enter",
    "io_uring_register",
    "add_key",
    "request_key",
    "keyctl",
    "open_by_handle_at",
    "name_to_handle_at",
    "fanotify_init",
    // The network: no socket of any kind.
    "socket",
    "socketpair",
};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("cannot make the programs' seccomp filter: " + what);
}

struct ContextFree {
  void operator()(void* context) const { seccomp_release(context); }
};

void refuse(scmp_filter_ctx context, int call, int error) {
  if (seccomp_rule_add(context, SCMP_ACT_ERRNO(static_cast<unsigned>(error)), call, 0) != 0) {
    fail("a rule");
  }
}

}  // namespace

SeccompFilter::SeccompFilter() : available_(::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0) {
  const std::unique_ptr<void, ContextFree> context(seccomp_init(SCMP_ACT_ALLOW));
  if (!context) fail("seccomp_init");
  for (const char* name : REFUSED) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call != __NR_SCMP_ERROR) refuse(context.get(), call, EPERM);
  }
  // clone makes a thread only with CLONE_THREAD; clone3's flags lie in memory, which a
  // filter cannot read, so it is "not there" and the C library falls back to clone.
  const scmp_arg_cmp without_thread{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0};
  if (seccomp_rule_add_array(context.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                             &without_thread) != 0) {
    fail("the rule for clone");
  }
  refuse(context.get(), SCMP_SYS(clone3), ENOSYS);
  // no_new_privs is the child's to set, before Landlock.
  if (seccomp_attr_set(context.get(), SCMP_FLTATR_CTL_NNP, 0) != 0) fail("its attributes");

  const vornapp_posix::UniqueFd memory(::memfd_create("seccomp", MFD_CLOEXEC));
  if (!memory.valid() || seccomp_export_bpf(context.get(), memory.get()) != 0) fail("export");
  const off_t size = ::lseek(memory.get(), 0, SEEK_END);
  if (size <= 0 || size % static_cast<off_t>(sizeof(sock_filter)) != 0) fail("export");
  program_.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
  if (::pread(memory.get(), program_.data(), static_cast<std::size_t>(size), 0) != size) {
    fail("export");
  }
}

int SeccompFilter::load() const noexcept {
  if (!available_) return 0;
  sock_fprog program{};
  program.len = static_cast<unsigned short>(program_.size());
  program.filter = const_cast<sock_filter*>(program_.data());
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) return errno;
  return 0;
}

}  // namespace vornapp_server
