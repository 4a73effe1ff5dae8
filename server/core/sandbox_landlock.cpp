#include "server/core/sandbox_landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <string_view>

namespace vornapp_server {

namespace {

// The rights of ABIs past the one the system's headers describe, as the kernel numbers them.
constexpr std::uint64_t FS_EXECUTE = LANDLOCK_ACCESS_FS_EXECUTE;
constexpr std::uint64_t FS_WRITE_FILE = LANDLOCK_ACCESS_FS_WRITE_FILE;
constexpr std::uint64_t FS_READ_FILE = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t FS_READ_DIR = LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t FS_REMOVE_FILE = LANDLOCK_ACCESS_FS_REMOVE_FILE;
constexpr std::uint64_t FS_MAKE_REG = LANDLOCK_ACCESS_FS_MAKE_REG;
constexpr std::uint64_t FS_REFER = std::uint64_t{1} << 13;                   // ABI 2
constexpr std::uint64_t FS_TRUNCATE = std::uint64_t{1} << 14;                // ABI 3
constexpr std::uint64_t FS_IOCTL_DEV = std::uint64_t{1} << 15;               // ABI 5
constexpr std::uint64_t NET_BIND_TCP = std::uint64_t{1} << 0;                // ABI 4
constexpr std::uint64_t NET_CONNECT_TCP = std::uint64_t{1} << 1;             // ABI 4
constexpr std::uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = std::uint64_t{1} << 0;  // ABI 6
constexpr std::uint64_t SCOPE_SIGNAL = std::uint64_t{1} << 1;                // ABI 6
constexpr std::uint64_t FS_ALL_ABI_1 = (std::uint64_t{1} << 13) - 1;

// The kernel's struct landlock_ruleset_attr as of ABI 6; an older kernel takes it whole as
// long as the fields it does not know are zero.
struct RulesetAttributes {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};

constexpr std::uint64_t READ_TREE = FS_READ_FILE | FS_READ_DIR;
constexpr std::uint64_t READ_AND_RUN = FS_READ_FILE | FS_EXECUTE;
constexpr std::uint64_t TERMINAL = FS_READ_FILE | FS_WRITE_FILE | FS_TRUNCATE | FS_IOCTL_DEV;
constexpr std::uint64_t SESSION_FOLDER = FS_READ_FILE | FS_READ_DIR | FS_WRITE_FILE |
                                         FS_REMOVE_FILE | FS_MAKE_REG | FS_REFER | FS_TRUNCATE;

struct SystemRule {
  std::string_view path;
  std::uint64_t access;
};
// What every program may reach besides itself and its folder; a path this system lacks is
// left out. The dynamic loaders are the ones Debian's architectures name in their programs.
constexpr std::array SYSTEM_RULES = {
    SystemRule{"/usr", READ_TREE},
    SystemRule{"/lib", READ_TREE},
    SystemRule{"/lib64", READ_TREE},
    SystemRule{"/lib32", READ_TREE},
    SystemRule{"/etc/terminfo", READ_TREE},
    SystemRule{"/etc/ld.so.cache", FS_READ_FILE},
    SystemRule{"/etc/ld.so.preload", FS_READ_FILE},
    SystemRule{"/etc/localtime", FS_READ_FILE},
    SystemRule{"/proc/sys/kernel/random/boot_id", FS_READ_FILE},
    SystemRule{"/dev/tty", TERMINAL},
    SystemRule{"/dev/null", TERMINAL},
    SystemRule{"/lib64/ld-linux-x86-64.so.2", READ_AND_RUN},
    SystemRule{"/lib/ld-linux-aarch64.so.1", READ_AND_RUN},
    SystemRule{"/lib/ld-linux-armhf.so.3", READ_AND_RUN},
    SystemRule{"/lib/ld-linux.so.2", READ_AND_RUN},
};
// The program's own /proc entry, resolved in the child (after the fork, "self" is the program).
constexpr const char* OWN_PROC_ENTRY = "/proc/self";

int landlock_abi() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

std::uint64_t fs_rights_of(int abi) {
  std::uint64_t rights = FS_ALL_ABI_1;
  if (abi >= 2) rights |= FS_REFER;
  if (abi >= 3) rights |= FS_TRUNCATE;
  if (abi >= 5) rights |= FS_IOCTL_DEV;
  return rights;
}

// Adds `access` beneath `path` to the ruleset; a path that is not there is no error.
int add_rule(int ruleset, const char* path, std::uint64_t access) noexcept {
  const int target = ::open(path, O_PATH | O_CLOEXEC);
  if (target < 0) return errno == ENOENT ? 0 : errno;
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = access;
  beneath.parent_fd = target;
  const long added =
      ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
  const int failure = added == 0 ? 0 : errno;
  ::close(target);
  return failure;
}

// The interpreter a "#!" script names on its first line, or nothing.
std::string interpreter_of(const std::string& program) {
  std::ifstream file(program, std::ios::binary);
  std::string line;
  if (!std::getline(file, line) || !line.starts_with("#!")) return {};
  const std::size_t start = line.find_first_not_of(" \t", 2);
  if (start == std::string::npos) return {};
  const std::size_t end = line.find_first_of(" \t\r", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

LandlockPlan LandlockPlan::for_this_kernel(const std::string& program, std::string& missing) {
  LandlockPlan plan;
  plan.abi_ = landlock_abi();
  if (plan.abi_ == 0) {
    missing =
        "no Landlock in this kernel: the programs reach every file, port and process "
        "their user may";
    return plan;
  }
  plan.handled_fs_ = fs_rights_of(plan.abi_);
  if (plan.abi_ >= 4) {
    plan.handled_net_ = NET_BIND_TCP | NET_CONNECT_TCP;
  } else {
    missing = "Landlock ABI " + std::to_string(plan.abi_) + " has no network rules";
  }
  if (plan.abi_ >= 6) {
    plan.scoped_ = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
  } else {
    missing += std::string(missing.empty() ? "" : "; ") + "Landlock ABI " +
               std::to_string(plan.abi_) + " cannot keep the programs' signals in their sandbox";
  }
  // A file's rule may name only a file's rights.
  const std::uint64_t file_rights =
      FS_EXECUTE | FS_WRITE_FILE | FS_READ_FILE | FS_TRUNCATE | FS_IOCTL_DEV;
  for (const SystemRule& rule : SYSTEM_RULES) {
    plan.rules_.push_back(Rule{std::string(rule.path), rule.access & plan.handled_fs_});
  }
  plan.rules_.push_back(Rule{program, READ_AND_RUN & file_rights & plan.handled_fs_});
  // A script runs its interpreter, which may run as well (and nothing else it might start).
  if (const std::string interpreter = interpreter_of(program); !interpreter.empty()) {
    plan.rules_.push_back(Rule{interpreter, READ_AND_RUN & file_rights & plan.handled_fs_});
  }
  plan.rules_.push_back(Rule{OWN_PROC_ENTRY, READ_TREE & plan.handled_fs_});
  plan.folder_access_ = SESSION_FOLDER & plan.handled_fs_;
  return plan;
}

int LandlockPlan::enter(const char* folder) const noexcept {
  if (abi_ == 0) return 0;
  const RulesetAttributes attributes{handled_fs_, handled_net_, scoped_};
  const long made = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
  if (made < 0) return errno;
  const int ruleset = static_cast<int>(made);
  int failure = add_rule(ruleset, folder, folder_access_);
  for (const Rule& rule : rules_) {
    if (failure == 0) failure = add_rule(ruleset, rule.path.c_str(), rule.access);
  }
  if (failure == 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) failure = errno;
  ::close(ruleset);
  return failure;
}

}  // namespace vornapp_server
