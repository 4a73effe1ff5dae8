// The new file put in place both ways (unnamed while written, or named from the start), and
// the emergency removal that the signals ending the program carry out.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/emergency_removal.h"
#include "platform/files/new_file.h"
#include "platform/files/temporary_name.h"
#include "platform/terminal/terminal_signals.h"
#include "tests/support/file_contents.h"
#include "tests/support/in_child.h"
#include "tests/support/temporary_directory.h"

namespace vornapp::testing {
namespace {

constexpr std::string_view EARLIER = "earlier, and longer than the new content\r\n";
constexpr std::string_view CONTENT = "1\r\nt\r\nRat\r\n";

// Each entry's name and content.
using Listing = std::map<std::string, std::string>;

// A fresh directory of its own, opened for the writes.
class FileDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory_, 0);
  }
  void TearDown() override { ::close(directory_); }

  void put_earlier_file() const { std::ofstream(path_ + "/RAT.APP", std::ios::binary) << EARLIER; }
  Listing listing() const {
    Listing listing;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      listing[entry.path().filename().string()] = content.str();
    }
    return listing;
  }

  TemporaryDirectory scratch_;
  const std::string path_ = scratch_.path().string();
  int directory_ = -1;
};

class NewFileTest : public FileDirectoryTest, public ::testing::WithParamInterface<NewFileWay> {
 protected:
  FileReplacement put() const {
    return put_new_file_in_place(directory_, "RAT.APP", CONTENT, GetParam());
  }
};

TEST_P(NewFileTest, TakesTheNameWholeAndLeavesNoOtherFile) {
  ASSERT_EQ(put(), FileReplacement::done);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", std::string(CONTENT)}}));
  put_earlier_file();
  ASSERT_EQ(put(), FileReplacement::done);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", std::string(CONTENT)}}));
}

TEST_P(NewFileTest, ContentCutShortLeavesTheEarlierFileAndNoOther) {
  put_earlier_file();
  const std::string report = in_child([this] {
    const rlimit small{4, 4};  // bytes: the content stops at the file-size limit
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return std::string("setrlimit failed");
    return std::string(put() == FileReplacement::disk_full ? "disk full" : "not disk full");
  });
  EXPECT_EQ(report, "disk full");
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", std::string(EARLIER)}}));
}

// From here on this process may make directory entries but not rename or remove them, as
// in an append-only directory: those calls fail with EPERM. False where the kernel refuses
// the filter.
bool refuse_renames_and_removals() {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const long call : {
#ifdef SYS_rename
           long{SYS_rename}, long{SYS_unlink},
#endif
           long{SYS_renameat}, long{SYS_renameat2}, long{SYS_unlinkat}}) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where no entry can be renamed or removed once made, the write fails, the earlier file stays,
// and no entry that the write made holds any of the content.
TEST_P(NewFileTest, WhereNoEntryCanBeRemovedNoneKeepsTheContent) {
  put_earlier_file();
  const std::string report = in_child([this] {
    if (!refuse_renames_and_removals()) return std::string("no filter");
    return std::string(put() == FileReplacement::access_denied ? "access denied" : "other");
  });
  if (report == "no filter") GTEST_SKIP() << "the kernel refuses a system call filter";
  EXPECT_EQ(report, "access denied");
  Listing left = listing();
  std::erase_if(left, [](const auto& entry) { return entry.second.empty(); });
  EXPECT_EQ(left, (Listing{{"RAT.APP", std::string(EARLIER)}}));
}

// A directory made append-only (chattr +a: where this process may, as root on a file system
// that knows the flag) is seen before anything is made in it: the write leaves nothing.
TEST_P(NewFileTest, AnAppendOnlyDirectoryGetsNoEntryAtAll) {
  put_earlier_file();
  int flags = 0;
  if (::ioctl(directory_, FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file flags here";
  const int append_only = flags | FS_APPEND_FL;
  if (::ioctl(directory_, FS_IOC_SETFLAGS, &append_only) != 0) {
    GTEST_SKIP() << "this process may not make a directory append-only";
  }
  const FileReplacement put_result = put();
  ASSERT_EQ(::ioctl(directory_, FS_IOC_SETFLAGS, &flags), 0);
  EXPECT_EQ(put_result, FileReplacement::access_denied);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", std::string(EARLIER)}}));
}

// Writes what a write of RAT.APP would into a temporary of its own, as a child that is then
// killed (SIGKILL lets no handler run): the temporary's name.
std::string temporary_left_by_killed_writer(int directory) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string name = temporary_name("RAT.APP");
    const int file = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (file >= 0 && ::write(file, CONTENT.data(), CONTENT.size()) > 0 &&
        ::write(pipe_ends[1], name.data(), name.size()) > 0) {
      ::raise(SIGKILL);
    }
    ::_exit(1);
  }
  ::close(pipe_ends[1]);
  std::string name(256, '\0');
  const ssize_t got = ::read(pipe_ends[0], name.data(), name.size());
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got <= 0 || !WIFSIGNALED(status)) return "";
  name.resize(static_cast<std::size_t>(got));
  return name;
}

// The write clears the temporaries of its own name whose writers have certainly ended, and
// leaves every other entry.
TEST_P(NewFileTest, ClearsTheTemporariesOfItsNameLeftByWritersThatHaveEnded) {
  const std::string killed_entry = temporary_left_by_killed_writer(directory_);
  ASSERT_NE(killed_entry, "");
  const std::optional<TemporaryWriter> killed = writer_of(killed_entry, "RAT.APP");
  ASSERT_TRUE(killed);
  const TemporaryWriter self = this_writer();
  ASSERT_NE(self.machine, 0u);
  ASSERT_NE(self.started, 0u);
  struct Entry {
    const char* what;
    std::string name;
    bool cleared;
  };
  const Entry entries[] = {
      {"left by a writer killed during its write", killed_entry, true},
      {"whose writer still lives", temporary_name("RAT.APP", self), false},
      {"whose writer's number a later process holds",
       temporary_name("RAT.APP", {self.process, self.started + 1, self.machine}), true},
      {"of another machine",
       temporary_name("RAT.APP", {killed->process, killed->started, ~self.machine}), false},
      {"whose writer's machine was not known",
       temporary_name("RAT.APP", {killed->process, killed->started, 0}), false},
      {"whose writer's start was not known",
       temporary_name("RAT.APP", {killed->process, 0, self.machine}), false},
      {"of another file", temporary_name("BOB.APP", *killed), false},
      {"named otherwise", ".RAT.APP.notes", false},
      {"named as before writers were told",
       ".RAT.APP." + std::to_string(killed->process) + "-0-0123456789abcdef", false},
  };
  for (const Entry& entry : entries) {
    if (entry.name != killed_entry) std::ofstream(path_ + "/" + entry.name) << CONTENT;
  }
  ASSERT_EQ(put(), FileReplacement::done);
  const Listing left = listing();
  EXPECT_EQ(left.at("RAT.APP"), CONTENT);
  for (const Entry& entry : entries) {
    EXPECT_EQ(!left.contains(entry.name), entry.cleared) << entry.what << ": " << entry.name;
  }
  EXPECT_EQ(left.size(), 1 + static_cast<std::size_t>(
                                 std::count_if(std::begin(entries), std::end(entries),
                                               [](const Entry& entry) { return !entry.cleared; })));
}

INSTANTIATE_TEST_SUITE_P(EachWay, NewFileTest,
                         ::testing::Values(NewFileWay::unnamed_where_possible, NewFileWay::named),
                         [](const auto& way) {
                           return way.param == NewFileWay::named ? "Named" : "Unnamed";
                         });

// The folder made append-only (chattr +a) while it lives, where this process may; false, and
// nothing changed, where it may not.
class AppendOnly {
 public:
  explicit AppendOnly(int directory) : directory_(directory) {
    if (::ioctl(directory_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    const int append_only = flags_ | FS_APPEND_FL;
    made_ = ::ioctl(directory_, FS_IOC_SETFLAGS, &append_only) == 0;
  }
  ~AppendOnly() {
    if (made_) ::ioctl(directory_, FS_IOC_SETFLAGS, &flags_);
  }
  AppendOnly(const AppendOnly&) = delete;
  AppendOnly& operator=(const AppendOnly&) = delete;
  explicit operator bool() const { return made_; }

 private:
  int directory_;
  int flags_ = 0;
  bool made_ = false;
};

// A temporary's name whose writer has ended, on an entry the sweep cannot remove: only a file
// this program made is emptied. Anything else of the name (another file linked or mounted in,
// another user's file) stays whole, and the write is refused as Path/File access error.
TEST_F(FileDirectoryTest, AStaleTemporaryThatCannotBeRemovedIsEmptiedOnlyIfThisProgramMadeIt) {
  const TemporaryWriter self = this_writer();
  ASSERT_NE(self.machine, 0u);
  // A writer of this machine whose number a later process (this one) holds.
  const std::string stale =
      temporary_name("RAT.APP", {self.process, self.started + 1, self.machine});
  const std::string entry = path_ + "/" + stale;
  const TemporaryDirectory elsewhere;
  const std::string other = (elsewhere.path() / "MEMBERS.DAT").string();
  constexpr uid_t NOBODY = 65534;
  enum class Made { by_this_program, hard_link, bind_mount, by_another_user, by_root_for_nobody };
  struct Case {
    const char* what;
    Made made;
    bool append_only;
    bool emptied;
  };
  constexpr Case CASES[] = {
      {"this program's, in an append-only folder", Made::by_this_program, true, true},
      {"another file hard-linked in, in an append-only folder", Made::hard_link, true, false},
      {"another file bind-mounted on the name", Made::bind_mount, false, false},
      {"another user's file, in an append-only folder", Made::by_another_user, true, false},
      {"root's 0666 file in a sticky folder, written as nobody", Made::by_root_for_nobody, false,
       false},
  };
  std::vector<std::string> skipped;
  for (const Case& test : CASES) {
    SCOPED_TRACE(test.what);
    std::filesystem::remove(path_ + "/RAT.APP");
    std::filesystem::remove(entry);
    std::ofstream(other, std::ios::binary) << EARLIER;
    std::ofstream(entry, std::ios::binary) << EARLIER;
    if (test.made == Made::hard_link) {
      std::filesystem::remove(entry);
      std::filesystem::create_hard_link(other, entry);
    }
    if (test.made == Made::by_another_user) {
      ASSERT_EQ(::chown(entry.c_str(), NOBODY, NOBODY), 0);
    }
    ASSERT_EQ(::chmod(entry.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(path_.c_str(), test.made == Made::by_root_for_nobody ? 01777 : 0700), 0);
    const std::optional<AppendOnly> append_only =
        test.append_only ? std::optional<AppendOnly>(std::in_place, directory_) : std::nullopt;
    if (append_only && !*append_only) {
      skipped.emplace_back(test.what);
      continue;
    }
    const std::string report = in_child([&] {
      if (test.made == Made::bind_mount &&
          (::unshare(CLONE_NEWNS) != 0 ||
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           ::mount(other.c_str(), entry.c_str(), nullptr, MS_BIND, nullptr) != 0)) {
        return std::string("not permitted");
      }
      if (test.made == Made::by_root_for_nobody &&
          (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) {
        return std::string("not permitted");
      }
      // Opened here, so that it is seen through this child's mounts, as the program sees it.
      const int folder = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const FileReplacement put = put_new_file_in_place(folder, "RAT.APP", CONTENT);
      return std::string(put == FileReplacement::access_denied ? "access denied" : "other");
    });
    if (report == "not permitted") {
      skipped.emplace_back(test.what);
      continue;
    }
    EXPECT_EQ(report, "access denied");
    const std::string left =
        read_file(test.made == Made::hard_link || test.made == Made::bind_mount ? other : entry);
    EXPECT_EQ(left, test.emptied ? "" : EARLIER);
    EXPECT_FALSE(std::filesystem::exists(path_ + "/RAT.APP"));
  }
  if (!skipped.empty()) GTEST_SKIP() << "not permitted here: " << skipped.front() << " ...";
}

using EmergencyRemovalTest = FileDirectoryTest;

TEST_F(EmergencyRemovalTest, RemovesTheKeptFileOnceAndOnlyThatOne) {
  put_earlier_file();
  std::ofstream(path_ + "/.RAT.APP.new", std::ios::binary) << CONTENT;
  ASSERT_TRUE(keep_for_emergency_removal(directory_, ".RAT.APP.new"));
  emergency_removal();
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", std::string(EARLIER)}}));

  std::ofstream(path_ + "/.RAT.APP.new", std::ios::binary) << CONTENT;
  emergency_removal();  // done once already
  ASSERT_TRUE(keep_for_emergency_removal(directory_, ".RAT.APP.new"));
  clear_emergency_removal();
  emergency_removal();
  EXPECT_EQ(listing().size(), 2u);

  EXPECT_FALSE(keep_for_emergency_removal(directory_, std::string(256, 'x').c_str()));
}

// Each signal that ends the program, raised with the program's handlers installed: it dies
// of that signal, and the kept file is gone.
TEST_F(EmergencyRemovalTest, EverySignalThatEndsTheProgramRemovesTheKeptFile) {
  constexpr std::array<int, 14> ENDING_SIGNALS = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,
                                                  SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGUSR1,
                                                  SIGUSR2, SIGALRM, SIGXCPU, SIGSYS};
  for (const int signal : ENDING_SIGNALS) {
    std::ofstream(path_ + "/.RAT.APP.new", std::ios::binary) << CONTENT;
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit no_core_file{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core_file);
      const TerminalSignals signals;
      keep_for_emergency_removal(directory_, ".RAT.APP.new");
      ::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << sigabbrev_np(signal) << ": status " << status;
    EXPECT_EQ(listing(), Listing{}) << sigabbrev_np(signal);
  }
}

}  // namespace
}  // namespace vornapp::testing
