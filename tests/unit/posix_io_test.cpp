// The POSIX room that the program and the server share: the owned descriptor, the write
// that takes every byte, close-on-exec for a started program, and the word a child sends
// back when its exec fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "posix/close_on_exec.h"
#include "posix/exec_report.h"
#include "posix/full_write.h"
#include "posix/unique_fd.h"

namespace vornapp_posix {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
  explicit Pipe(int flags = 0) {
    int ends[2];
    if (::pipe2(ends, flags) != 0) throw std::system_error(errno, std::generic_category());
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
  }
};

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) >= 0;
}

TEST(UniqueFd, ClosesWhatItHoldsWhenMovedOverAndWhenItGoes) {
  Pipe pipe;
  const int first = pipe.read_end.get();
  const int second = pipe.write_end.get();
  {
    UniqueFd held(pipe.read_end.release());
    held = std::move(pipe.write_end);
    EXPECT_FALSE(is_open(first));
    EXPECT_TRUE(is_open(second));
    EXPECT_FALSE(pipe.write_end.valid());
  }
  EXPECT_FALSE(is_open(second));
}

TEST(UniqueFd, CloseReportsWhetherTheCloseSucceeded) {
  Pipe pipe;
  EXPECT_TRUE(pipe.read_end.close());
  EXPECT_FALSE(pipe.read_end.valid());
  EXPECT_FALSE(UniqueFd(-1).close());
}

// A pipe holds far less than the megabyte: the write goes through partial writes and, on a
// non-blocking descriptor, waits in poll() for the reader to make room.
TEST(FullWrite, EveryByteArrivesThroughPartialWritesOnANonBlockingPipe) {
  Pipe pipe(O_NONBLOCK);
  const std::string sent(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    ::fcntl(pipe.read_end.get(), F_SETFL, 0);
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipe.read_end.get(), buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
  });
  EXPECT_TRUE(write_all(pipe.write_end.get(), sent));
  pipe.write_end.reset();
  reader.join();
  EXPECT_EQ(received.size(), sent.size());
}

TEST(FullWrite, GivesUpWithEagainOnceAFullPipeTakesNothingForItsPatience) {
  Pipe pipe(O_NONBLOCK);
  const std::string more_than_fits(1 << 20, 'x');
  EXPECT_FALSE(write_all(pipe.write_end.get(), more_than_fits, /*patience_ms=*/1));
  EXPECT_EQ(errno, EAGAIN);
}

TEST(FullWrite, FailsWithTheWritesOwnError) {
  Pipe pipe;
  pipe.read_end.reset();
  const int bad = ::dup(pipe.write_end.get());
  ::close(bad);
  EXPECT_FALSE(write_all(bad, "x"));
  EXPECT_EQ(errno, EBADF);
}

TEST(CloseOnExec, MarksEveryDescriptorFromTheFirstOnAndNoneBelow) {
  Pipe pipe;  // without close-on-exec
  const int low = std::min(pipe.read_end.get(), pipe.write_end.get());
  const int high = std::max(pipe.read_end.get(), pipe.write_end.get());
  close_on_exec_from(high, high + 1);
  EXPECT_EQ(::fcntl(low, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(high, F_GETFD) & FD_CLOEXEC, 0);
}

// What the parent learns of a child that execs `program`.
int exec_outcome(const char* program) {
  ExecReport report;
  EXPECT_TRUE(report.valid());
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program, program, static_cast<char*>(nullptr));
    report.tell(errno);
    ::_exit(127);
  }
  const int outcome = report.outcome();
  ::waitpid(child, nullptr, 0);
  return outcome;
}

TEST(ExecReport, TellsAStartedProgramFromOneThatCouldNotStart) {
  EXPECT_EQ(exec_outcome("/bin/true"), 0);
  EXPECT_EQ(exec_outcome("/nonexistent/program"), ENOENT);
}

}  // namespace
}  // namespace vornapp_posix
