// The SSH host key: made at the first start in a private state folder, the same key (and
// fingerprint) at every start after, and a key file that cannot be read is never replaced;
// one key file a farm's servers share; made where the no-replace rename is refused;
// a key or a folder that is a link, another user's or open to others is refused, named.
#include "server/ssh/ssh_host_key.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "server/ssh/key_file_guard.h"
#include "tests/support/in_child.h"
#include "tests/support/temporary_directory.h"

namespace vornapp_server {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

TEST(SshHostKey, MadeOnceInAPrivateFolderAndReusedAfter) {
  const vornapp::testing::TemporaryDirectory folder;
  const fs::path state = folder.path() / "state";
  const SshHostKey first(state);
  EXPECT_TRUE(first.made());
  EXPECT_TRUE(std::regex_match(first.fingerprint(), std::regex(R"(SHA256:[A-Za-z0-9+/]{43})")))
      << first.fingerprint();
  EXPECT_EQ(mode_of(state), fs::perms::owner_all);
  EXPECT_EQ(mode_of(first.path()), fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream public_file(state / "ssh_host_ed25519_key.pub");
  std::string line;
  std::getline(public_file, line);
  EXPECT_TRUE(line.starts_with("ssh-ed25519 AAAA")) << line;

  fs::permissions(state, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const SshHostKey again(state);
  EXPECT_FALSE(again.made());
  EXPECT_EQ(again.fingerprint(), first.fingerprint());
  EXPECT_EQ(mode_of(state), fs::perms::owner_all);  // kept private
}

TEST(SshHostKey, AKeyThatCannotBeReadIsRefusedAndKept) {
  const vornapp::testing::TemporaryDirectory folder;
  fs::create_directories(folder.path() / "state");
  const fs::path key = folder.path() / "state" / SshHostKey::FILE_NAME;
  std::ofstream(key) << "not a key\n";
  EXPECT_THROW(SshHostKey{folder.path() / "state"}, std::runtime_error);
  std::ifstream kept(key);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "not a key");
}

std::string first_line(const std::string& command) {
  std::string line;
  if (FILE* output = ::popen(command.c_str(), "r")) {
    char buffer[512];
    if (std::fgets(buffer, sizeof buffer, output)) line = buffer;
    ::pclose(output);
  }
  return line;
}

// A key made beforehand with ssh-keygen is what every server reads; one missing is made by
// the first, and the next reads the same. The folder is the operator's, left as it is.
TEST(SshHostKey, OneKeyFileForAFarm) {
  const vornapp::testing::TemporaryDirectory folder;
  const fs::path made_by_hand = folder.path() / "farm_key";
  ASSERT_EQ(
      std::system(("ssh-keygen -q -t ed25519 -N '' -C farm -f " + made_by_hand.string()).c_str()),
      0);
  const SshHostKey read = SshHostKey::shared(made_by_hand);
  EXPECT_FALSE(read.made());
  EXPECT_NE(first_line("ssh-keygen -lf " + made_by_hand.string()).find(read.fingerprint()),
            std::string::npos);

  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec);
  const fs::path missing = folder.path() / "made_by_first";
  const SshHostKey first = SshHostKey::shared(missing);
  const SshHostKey second = SshHostKey::shared(missing);
  EXPECT_TRUE(first.made());
  EXPECT_FALSE(second.made());
  EXPECT_EQ(first.fingerprint(), second.fingerprint());
  EXPECT_TRUE(fs::exists(folder.path() / "made_by_first.pub"));
  EXPECT_EQ(mode_of(folder.path()), fs::perms::owner_all | fs::perms::group_exec);
  EXPECT_THROW(SshHostKey::shared(folder.path() / "no_folder" / "key"), std::runtime_error);
}

// From here on this process's renames that must not replace fail with EINVAL, as on a file
// system without them (NFS, many FUSE mounts). False where the kernel refuses the filter.
bool refuse_no_replace_renames() {
  const std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(SYS_renameat2), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
  const sock_fprog program{static_cast<unsigned short>(filter.size()),
                           const_cast<sock_filter*>(filter.data())};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(SshHostKey, MadeWhereTheNoReplaceRenameIsRefused) {
  const vornapp::testing::TemporaryDirectory folder;
  const fs::path state = folder.path() / "state";
  const std::string report = vornapp::testing::in_child([&] {
    if (!refuse_no_replace_renames()) return std::string("no filter");
    try {
      const SshHostKey first(state);
      const SshHostKey again(state);
      return std::string(first.made() && !again.made() && first.fingerprint() == again.fingerprint()
                             ? "made once"
                             : "not made once");
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
  });
  if (report == "no filter") GTEST_SKIP() << "the kernel refuses a system call filter";
  EXPECT_EQ(report, "made once");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(state)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ssh_host_ed25519_key", "ssh_host_ed25519_key.pub"}));
}

// A state folder prepared by `arrange` (given the folder holding it, and the state folder
// with a good key in it), then refused at the start with `fault` in the message.
struct GuardCase {
  const char* name;
  void (*arrange)(const fs::path& around, const fs::path& state);
  const char* fault;
};

fs::path key_in(const fs::path& state) {
  return state / SshHostKey::FILE_NAME;
}

TEST(SshHostKey, AKeyOrAFolderNotTheServersOwnAloneIsRefusedByName) {
  const GuardCase cases[] = {
      {"a key readable by all",
       [](const fs::path&, const fs::path& state) { ::chmod(key_in(state).c_str(), 0644); },
       "has mode 0644, open to its group or others"},
      {"a key readable by its group",
       [](const fs::path&, const fs::path& state) { ::chmod(key_in(state).c_str(), 0640); },
       "has mode 0640"},
      {"a key that is a link to a key elsewhere",
       [](const fs::path& around, const fs::path& state) {
         fs::rename(key_in(state), around / "elsewhere");
         fs::create_symlink(around / "elsewhere", key_in(state));
       },
       "is a symbolic link, which is not followed"},
      {"a key that is a link to nothing",
       [](const fs::path&, const fs::path& state) {
         fs::remove(key_in(state));
         fs::create_symlink("/nonexistent/key", key_in(state));
       },
       "is a symbolic link"},
      {"a key that is a folder",
       [](const fs::path&, const fs::path& state) {
         fs::remove(key_in(state));
         fs::create_directory(key_in(state));
       },
       "is not a regular file"},
      {"a state folder that is a link to another folder",
       [](const fs::path& around, const fs::path& state) {
         fs::remove_all(state);
         fs::create_directory(around / "inbox");
         fs::create_symlink(around / "inbox", state);
       },
       "refusing the state folder"},
      {"a key of another user's",
       [](const fs::path&, const fs::path& state) {
         // Only root can give a file away; as anyone else the case is the mode's.
         if (::geteuid() == 0) {
           (void)::chown(key_in(state).c_str(), 65534, 65534);
         } else {
           ::chmod(key_in(state).c_str(), 0604);
         }
       },
       ::geteuid() == 0 ? "belongs to uid 65534, not to the server's user (uid 0)" : "0604"},
  };
  for (const GuardCase& guard : cases) {
    SCOPED_TRACE(guard.name);
    const vornapp::testing::TemporaryDirectory folder;
    const fs::path state = folder.path() / "state";
    const std::string fingerprint = SshHostKey(state).fingerprint();
    guard.arrange(folder.path(), state);
    try {
      const SshHostKey refused(state);
      ADD_FAILURE() << "used: " << refused.path();
    } catch (const std::runtime_error& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(guard.fault), std::string::npos) << refusal.what();
      EXPECT_NE(std::string(refusal.what()).find(state.string()), std::string::npos)
          << refusal.what();
    }
    if (fs::exists(folder.path() / "inbox")) {
      EXPECT_TRUE(fs::is_empty(folder.path() / "inbox")) << "no key made through the link";
    }
  }
}

TEST(KeyFileGuard, AGoodKeyAndFolderPass) {
  const vornapp::testing::TemporaryDirectory folder;
  const SshHostKey key(folder.path() / "state");
  EXPECT_EQ(private_key_fault(key.path()), std::nullopt);
  EXPECT_EQ(private_folder_fault(folder.path() / "state"), std::nullopt);
  EXPECT_NE(private_key_fault(folder.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace vornapp_server
