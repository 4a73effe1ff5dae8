/*
 * Checks how an application file is named, filled and put in place, and that a failed write leaves
 * the directory as it was. The fixture makes a fresh directory the current one, so the tests use
 * plain relative names, and they compare the listing of the whole directory, which would also show
 * a stray leftover file. Tests that set process limits or mount a file system do so in a child
 * process and hand their outcome back as text, because those settings would otherwise last into
 * later tests.
 */
#include "forms/application_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "forms/application_file_name.h"
#include "tests/support/in_child.h"
#include "tests/support/screen_text.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {
namespace {

// The fatal report's message for a write's outcome; empty when it was written.
std::string reported(std::optional<FatalError> failure) {
  return failure ? std::string(message_of(*failure)) : std::string();
}

constexpr std::string_view COURIER_NUMBER = "1";
constexpr std::string_view COURIER_TITLE = "Coder Application Form";
constexpr std::string_view SITE_NUMBER = "3";
constexpr std::string_view SITE_TITLE = "bullshit";

// What the directory holds: each entry's name and, for a plain file, its content ("<dir>"
// for a directory).
using Listing = std::map<std::string, std::string>;

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

Listing list_directory(const std::string& path) {
  // Directory entries come in no fixed order; the map sorts them by name, so two listings can be
  // compared directly.
  Listing listing;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    listing[name] = entry.is_directory() ? "<dir>" : read_whole(entry.path().string());
  }
  return listing;
}

void put_file(const std::string& name, std::string_view content, mode_t mode = 0644) {
  // The unnamed stream is closed at the end of this statement, so the content is written before
  // chmod can make the file read-only. Setting the mode separately also keeps the umask from
  // changing it.
  std::ofstream(name, std::ios::binary) << content;
  ASSERT_EQ(::chmod(name.c_str(), mode), 0);
}

std::vector<std::string> courier_answers() {
  std::vector<std::string> answers;
  answers.push_back("Rat");
  // Numbered answers make a missing or swapped field show up in the comparison.
  for (int field = 2; field <= 23; ++field) answers.push_back("answer " + std::to_string(field));
  return answers;
}

std::string courier_file() {
  std::string expected = "1\r\nCoder Application Form\r\nRat\r\n";
  for (int field = 2; field <= 23; ++field) expected += "answer " + std::to_string(field) + "\r\n";
  return expected;
}

// Each test in a fresh directory of its own, made the current directory.
class ApplicationFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A descriptor leads back to the old directory without needing its path.
    previous_directory_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(previous_directory_, 0);
    ASSERT_EQ(::chdir(directory_.c_str()), 0);
  }
  void TearDown() override {
    // This must come before scratch_ is destroyed, or the process would be left in a directory
    // that no longer exists.
    EXPECT_EQ(::fchdir(previous_directory_), 0);
    ::close(previous_directory_);
  }

  // The handle passed in decides the file's name only; the first answer in the content stays "Rat"
  // whatever it is.
  std::optional<FatalError> write_courier(std::string_view handle = "Rat") {
    const std::vector<std::string> answers = courier_answers();
    return write_application_file_in(AT_FDCWD, COURIER_NUMBER, COURIER_TITLE, handle, answers);
  }
  Listing listing() const { return list_directory(directory_); }

  TemporaryDirectory scratch_;
  // Initialised from scratch_, so it must stay declared after it.
  const std::string directory_ = scratch_.path().string();
  int previous_directory_ = -1;
};

// --- The name ---

TEST(ApplicationFileName, FirstEightCharactersInCapitalsWithTheExtension) {
  struct Case {
    std::string_view handle;
    std::optional<std::string_view> name;
  };
  // The handle is cut to eight characters first and checked afterwards. Only plain letters become
  // capitals, and code page 437 characters turn into UTF-8, so the three bytes 84, E1 and DB
  // become seven.
  const Case cases[] = {
      {"Rat", "RAT.APP"},
      {"abcdefghij", "ABCDEFGH.APP"},
      {"   ", "   .APP"},
      {"x-1_{~}@#", "X-1_{~}@.APP"},
      {"abcdefgh.x", "ABCDEFGH.APP"},  // the refused dot lies past the eighth character
      {"caf\x82", "CAF\xC3\xA9.APP"},  // code page 437 130: e acute, not made a capital
      {"\x84\xE1\xDB", "\xC3\xA4\xC3\x9F\xE2\x96\x88.APP"},
      {"", std::nullopt},
      {"a.b", std::nullopt},
      {"c:x", std::nullopt},
      {"..\\x", std::nullopt},
      {"a/b", std::nullopt},
      {"ab\x01", std::nullopt},
      {"a\"b", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> name = application_file_name(c.handle);
    if (c.name) {
      EXPECT_EQ(name, std::string(*c.name)) << c.handle;
    } else {
      EXPECT_EQ(name, std::nullopt) << c.handle;
    }
  }
}

TEST(ApplicationFileName, EveryRefusedCharacterRefusesTheName) {
  std::string refused = "\"*+,./:;<=>?[\\]|";
  // The string takes the zero byte like any other character, so that is tried as well.
  for (char control = 0; control < 32; ++control) refused += control;
  for (const char character : refused) {
    EXPECT_EQ(application_file_name(std::string("ab") + character), std::nullopt)
        << static_cast<int>(character);
  }
  // The remaining 208 values, 256 less 32 controls and 16 signs, must each make a name. The
  // counter is an int because a char could not reach 256.
  for (int character = 32; character < 256; ++character) {
    if (refused.find(static_cast<char>(character)) != std::string::npos) continue;
    EXPECT_NE(application_file_name(std::string(1, static_cast<char>(character))), std::nullopt)
        << character;
  }
}

TEST(ApplicationFileMessages, EachFailureHasItsReportText) {
  EXPECT_EQ(message_of(FatalError::bad_file_name), "Bad file name");
  EXPECT_EQ(message_of(FatalError::path_file_access_error), "Path/File access error");
  EXPECT_EQ(message_of(FatalError::permission_denied), "Permission denied");
  EXPECT_EQ(message_of(FatalError::too_many_files), "Too many files");
  EXPECT_EQ(message_of(FatalError::disk_full), "Disk full");
}

// --- The content ---

TEST_F(ApplicationFileTest, CourierFileHoldsNumberTitleAndTwentyThreeAnswers) {
  ASSERT_EQ(write_courier(), std::nullopt);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", courier_file()}}));
}

TEST_F(ApplicationFileTest, SiteFileWithOnlyTheHandleHasThirtyLines) {
  // Number, title and 28 answers make 30 lines: an empty answer still takes its line. The handle
  // is cut to eight characters in the file name but kept whole in the content.
  std::vector<std::string> answers(28);
  answers[0] = "abcdefghij";
  ASSERT_EQ(write_application_file_in(AT_FDCWD, SITE_NUMBER, SITE_TITLE, answers[0], answers),
            std::nullopt);
  std::string expected = "3\r\nbullshit\r\nabcdefghij\r\n";
  for (int line = 4; line <= 30; ++line) expected += "\r\n";
  EXPECT_EQ(listing(), (Listing{{"ABCDEFGH.APP", expected}}));
}

TEST_F(ApplicationFileTest, LongAnswerIsWrittenByteForByte) {
  std::string answer;
  // The answer includes carriage return, line feed and byte 26, none of which may be translated or
  // end the text.
  for (int at = 0; at < 255; ++at) answer += static_cast<char>(1 + at);  // 1 to 255
  std::vector<std::string> answers = courier_answers();
  answers[1] = answer;
  ASSERT_EQ(write_application_file_in(AT_FDCWD, "1", "t", "Rat", answers), std::nullopt);
  const std::string content = read_whole("RAT.APP");
  // The three lines before it take 3 + 3 + 5 = 11 bytes; 257 is the answer's 255 bytes and its
  // line end.
  EXPECT_EQ(content.substr(std::string_view("1\r\nt\r\nRat\r\n").size(), 257), answer + "\r\n");
}

TEST_F(ApplicationFileTest, EarlierLongerFileIsReplacedWhole) {
  // The new content is only 266 bytes, so writing over the old file without shortening it would
  // leave a tail of x's.
  put_file("RAT.APP", std::string(10'000, 'x'));
  ASSERT_EQ(write_courier(), std::nullopt);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", courier_file()}}));
}

TEST_F(ApplicationFileTest, NameReachesTheFileSystemAsMade) {
  ASSERT_EQ(write_courier("   "), std::nullopt);
  ASSERT_EQ(write_courier("\x82t\x82"), std::nullopt);
  const Listing files = listing();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files.contains("   .APP"));
  EXPECT_TRUE(files.contains("\xC3\xA9T\xC3\xA9.APP"));
}

TEST_F(ApplicationFileTest, FileIsMadeInTheGivenDirectory) {
  ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
  const int elsewhere = ::open("elsewhere", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(elsewhere, 0);
  const std::vector<std::string> answers = courier_answers();
  EXPECT_EQ(write_application_file_in(elsewhere, COURIER_NUMBER, COURIER_TITLE, "Rat", answers),
            std::nullopt);
  ::close(elsewhere);
  EXPECT_EQ(list_directory("elsewhere"), (Listing{{"RAT.APP", courier_file()}}));
}

// --- Failures: each leaves the directory as it was ---

TEST_F(ApplicationFileTest, RefusedNameWritesNothing) {
  for (const std::string_view handle : {"", "a.b", "..\\x", "c:x"}) {
    EXPECT_EQ(write_courier(handle), FatalError::bad_file_name) << handle;
  }
  EXPECT_EQ(listing(), Listing{});
}

TEST_F(ApplicationFileTest, DirectoryOfThatNameCannotBeReplaced) {
  ASSERT_EQ(::mkdir("RAT.APP", 0755), 0);
  EXPECT_EQ(write_courier(), FatalError::path_file_access_error);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", "<dir>"}}));
}

TEST_F(ApplicationFileTest, ReadOnlyFileCannotBeReplacedEvenByItsOwner) {
  // Renaming another file over this one needs permission on the directory alone, so the refusal
  // expected here has to come from the file's own mode.
  put_file("RAT.APP", "old\r\n", 0444);
  EXPECT_EQ(write_courier(), FatalError::path_file_access_error);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", "old\r\n"}}));
}

// A record lock belongs to a process and never conflicts with that process's own requests, so its
// holder has to be a child. The other two belong to an open file, and a second descriptor in this
// process is enough to hold them. lock_kind_name uses the values as indexes, so their order must
// match its names.
enum class LockKind { record_lock_in_other_process, open_file_lock, whole_file_lock };

void PrintTo(LockKind kind, std::ostream* out) {
  *out << static_cast<int>(kind);
}

class LockedFileTest : public ApplicationFileTest,
                       public ::testing::WithParamInterface<LockKind> {};

TEST_P(LockedFileTest, FileHeldByAnotherIsDeniedUntilReleased) {
  put_file("RAT.APP", "old\r\n");
  // Start and length stay zero, which means from the first byte to the end of the file, however
  // long it grows. An open file lock also requires the process id field to be zero.
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;

  int holder = -1;  // the other holder's descriptor, in this process
  pid_t child = -1;
  int release[2] = {-1, -1};
  switch (GetParam()) {
    case LockKind::record_lock_in_other_process: {
      // The child answers on this pipe once it has tried the lock, so the write under test cannot
      // run before the lock is held.
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      ASSERT_EQ(::pipe(release), 0);
      child = ::fork();
      if (child == 0) {
        ::close(release[1]);
        const int descriptor = ::open("RAT.APP", O_RDWR);
        const bool locked = descriptor >= 0 && ::fcntl(descriptor, F_SETLK, &whole_file) == 0;
        const char answer = locked ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
        char ignored;
        // The read returns 0 when the parent closes its end of the pipe. The child had to close
        // its own copy of that end first, or it would wait for ever.
        while (::read(release[0], &ignored, 1) > 0) {
        }
        ::_exit(0);
      }
      ::close(ready[1]);
      ::close(release[0]);
      char answer = 0;
      ASSERT_EQ(::read(ready[0], &answer, 1), 1);
      ::close(ready[0]);
      ASSERT_EQ(answer, 'y');
      break;
    }
    case LockKind::open_file_lock:
      holder = ::open("RAT.APP", O_RDWR | O_CLOEXEC);
      ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole_file), 0);
      break;
    case LockKind::whole_file_lock:
      holder = ::open("RAT.APP", O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
      break;
  }

  EXPECT_EQ(write_courier(), FatalError::permission_denied);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", "old\r\n"}}));

  // Closing the pipe lets the child exit, and waiting for it makes sure that its lock is gone
  // before the second write.
  if (child > 0) {
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  if (holder >= 0) ::close(holder);
  EXPECT_EQ(write_courier(), std::nullopt);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", courier_file()}}));
}

std::string lock_kind_name(const ::testing::TestParamInfo<LockKind>& param_info) {
  constexpr const char* NAMES[] = {"RecordLockInOtherProcess", "OpenFileLock", "WholeFileLock"};
  return NAMES[static_cast<int>(param_info.param)];
}

INSTANTIATE_TEST_SUITE_P(EachKindOfLock, LockedFileTest,
                         ::testing::Values(LockKind::record_lock_in_other_process,
                                           LockKind::open_file_lock, LockKind::whole_file_lock),
                         lock_kind_name);

TEST_F(ApplicationFileTest, NoDescriptorLeftIsTooManyFiles) {
  // Both ways matter: with an earlier file its content must survive, and without one no new entry
  // may be left behind.
  for (const bool earlier_file : {true, false}) {
    if (earlier_file) put_file("RAT.APP", "old\r\n");
    const std::string report = in_child([this] {
      const rlimit few{32, 32};
      if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return std::string("setrlimit failed");
      const int spare = ::open("/dev/null", O_RDONLY);
      // Duplicates descriptors until the limit of 32 is used up. They are left open on purpose and
      // go away with the child.
      while (spare >= 0 && ::dup(spare) >= 0) {
      }
      return reported(write_courier());
    });
    EXPECT_EQ(report, "Too many files") << "earlier file: " << earlier_file;
    const Listing expected = earlier_file ? Listing{{"RAT.APP", "old\r\n"}} : Listing{};
    EXPECT_EQ(listing(), expected);
    std::filesystem::remove("RAT.APP");
  }
}

TEST_F(ApplicationFileTest, FileSizeLimitIsDiskFullAndTheSignalHandlingComesBack) {
  put_file("RAT.APP", "old\r\n");
  const std::string report = in_child([this] {
    ::signal(SIGXFSZ, SIG_DFL);  // which would end the process at the limit
    // The limit of 64 bytes lies below the 266 the courier file needs, so the write fails partway.
    // The pipe that carries the report is not a regular file and is not bound by it.
    const rlimit small{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return std::string("setrlimit failed");
    std::string outcome = reported(write_courier());
    struct sigaction after {};
    ::sigaction(SIGXFSZ, nullptr, &after);
    // Getting this far shows that the signal did not end the process during the write; what
    // remains to check is that the default handling is back.
    if (after.sa_handler != SIG_DFL) outcome += ", signal handling lost";
    return outcome;
  });
  EXPECT_EQ(report, "Disk full");
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", "old\r\n"}}));
}

// A file system of one page or two inodes, mounted over the test's directory in a mount
// namespace of a child's own; skipped where this process may not mount.
struct SmallDiskCase {
  // Used as the test's name, which may hold only letters, digits and underscores, so the options
  // cannot serve for that.
  const char* label;
  const char* options;
  std::string_view message;
};

void PrintTo(const SmallDiskCase& small_disk, std::ostream* out) {
  *out << small_disk.options;
}

class SmallDiskTest : public ApplicationFileTest,
                      public ::testing::WithParamInterface<SmallDiskCase> {};

TEST_P(SmallDiskTest, FullFileSystemLeavesTheEarlierFile) {
  const std::string report = in_child([this] {
    // The new namespace is made private first, so that the mount does not spread to the rest of
    // the system. The last step enters the directory again, because the current one is still the
    // directory underneath the mount.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("vornapp-test", directory_.c_str(), "tmpfs", 0, GetParam().options) != 0 ||
        ::chdir(directory_.c_str()) != 0) {
      return std::string("cannot mount");
    }
    put_file("RAT.APP", "old\r\n");
    std::string outcome = reported(write_courier());
    // Compared in the child, since the parent does not see the mounted file system.
    if (listing() != Listing{{"RAT.APP", "old\r\n"}}) outcome += ", directory changed";
    return outcome;
  });
  if (report == "cannot mount") GTEST_SKIP() << "no permission to mount a file system";
  EXPECT_EQ(report, GetParam().message);
}

std::string small_disk_name(const ::testing::TestParamInfo<SmallDiskCase>& param_info) {
  return param_info.param.label;
}

// With 4k there is a single page, and the five bytes of the earlier file already occupy it. With
// two inodes, the root directory takes one and the earlier file the other, so no further file can
// be made.
INSTANTIATE_TEST_SUITE_P(
    EachKindOfFullness, SmallDiskTest,
    ::testing::Values(SmallDiskCase{"NoBlockLeft", "size=4k,nr_inodes=16", "Disk full"},
                      SmallDiskCase{"NoInodeLeft", "size=64k,nr_inodes=2", "Too many files"}),
    small_disk_name);

// --- Through the console ---

TEST_F(ApplicationFileTest, FailureEndsTheRunWithTheFatalReport) {
  VirtualPlatform platform;
  platform.input_redirected = true;  // no "Hit any key" wait
  Console console(platform);
  const std::vector<std::string> answers = courier_answers();
  EXPECT_THROW(write_application_file(console, COURIER_NUMBER, COURIER_TITLE, "a.b", answers),
               ProgramEnded);
  // Only the first 43 characters are compared, up to the word "address"; what follows it is left
  // open.
  EXPECT_EQ(row_text(console.screen_memory(), 2).substr(0, 43),
            "Bad file name in module VORNAPP  at address");
  EXPECT_EQ(listing(), Listing{});
}

TEST_F(ApplicationFileTest, SuccessReturnsWithTheScreenUntouched) {
  VirtualPlatform platform;
  Console console(platform);
  // A copy, not a reference, or the comparison below would set the screen against itself.
  const ScreenMemory before = console.screen_memory();
  const std::vector<std::string> answers = courier_answers();
  write_application_file(console, COURIER_NUMBER, COURIER_TITLE, "Rat", answers);
  EXPECT_EQ(console.screen_memory(), before);
  EXPECT_EQ(platform.presents, 0);
  EXPECT_EQ(listing(), (Listing{{"RAT.APP", courier_file()}}));
}

}  // namespace
}  // namespace vornapp::testing
