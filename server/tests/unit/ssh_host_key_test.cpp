// The SSH host key: made at the first start in a private state folder, the same key (and
// fingerprint) at every start after, and a key file that cannot be read is never replaced.
#include "server/ssh/ssh_host_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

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

}  // namespace
}  // namespace vornapp_server
