// TYPE's read on a thread of its own: a read given up on a named pipe that nobody writes ends
// at once, keeping nothing open; and while one read is still under way, the next answers at
// once as a file that cannot be read, so that there is never more than the one thread.
#include "interpreter/background_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "interpreter/text_file.h"
#include "tests/support/temporary_directory.h"

namespace vornapp::testing {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread to read a small file on a loaded machine under the sanitizers; a
// read that is right never takes it.
constexpr std::chrono::milliseconds FINISHES_WITHIN{20'000};

class BackgroundReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(file, std::ios::binary) << "plain text";
  }

  TemporaryDirectory directory;
  const std::filesystem::path pipe = directory.path() / "members.ans";
  const std::filesystem::path file = directory.path() / "Vornrule.txt";
};

TEST_F(BackgroundReadTest, AReadGivenUpOnAPipeNobodyWritesEndsAndKeepsNothingOpen) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    {
      BackgroundRead read(pipe, TEXT_FILE_LIMIT);
      EXPECT_FALSE(read.wait(0ms));
    }
    // No reader holds the pipe open any more: a writer that will not wait finds none.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(writer, -1) << "attempt " << attempt;
    EXPECT_EQ(errno, ENXIO) << "attempt " << attempt;
    if (writer >= 0) ::close(writer);
    // And the next read is made.
    BackgroundRead next(file, TEXT_FILE_LIMIT);
    ASSERT_TRUE(next.wait(FINISHES_WITHIN));
    EXPECT_EQ(next.take_text(), "plain text");
  }
}

TEST_F(BackgroundReadTest, WhileAReadIsUnderWayTheNextIsAFileThatCannotBeRead) {
  // A writer that holds the pipe open and writes only later.
  const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  BackgroundRead waiting(pipe, TEXT_FILE_LIMIT);
  EXPECT_FALSE(waiting.wait(0ms));
  {
    BackgroundRead meanwhile(file, TEXT_FILE_LIMIT);
    ASSERT_TRUE(meanwhile.wait(0ms));
    EXPECT_EQ(meanwhile.take_text(), std::nullopt);
  }
  ASSERT_EQ(::write(writer, "piped\r\n\x1a", 8), 8);
  ASSERT_TRUE(waiting.wait(FINISHES_WITHIN));
  EXPECT_EQ(waiting.take_text(), "piped\r\n");
  ::close(writer);

  BackgroundRead after(file, TEXT_FILE_LIMIT);
  ASSERT_TRUE(after.wait(FINISHES_WITHIN));
  EXPECT_EQ(after.take_text(), "plain text");
}

}  // namespace
}  // namespace vornapp::testing
