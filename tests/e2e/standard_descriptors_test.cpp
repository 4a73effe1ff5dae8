// Started with standard input, output or error closed, the program finds them taken by
// /dev/null, not by a descriptor of its own (its terminal, its wake-up pipe): a fatal report
// meant for a closed standard output is lost as one sent to the null device is, and the run
// ends as with a redirected standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/terminal_restore_check.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

// Where descriptor `fd` of process `pid` leads; empty if it is not open.
std::string descriptor_target(pid_t pid, int fd) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  std::array<char, 256> target{};
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
  return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
}

struct ClosedDescriptors {
  const char* name;
  // As a shell writes them. With all three closed the terminal is kept open on descriptor 3
  // too: were it closed by every process for a moment, its other side would read as gone.
  const char* redirections;
  std::vector<int> closed;
  friend void PrintTo(const ClosedDescriptors& run, std::ostream* out) { *out << run.name; }
};

class StartedWithDescriptorsClosed : public ::testing::TestWithParam<ClosedDescriptors> {};

// The run is ended by the fatal report for a COMSPEC that cannot be started (the rules item).
TEST_P(StartedWithDescriptorsClosed, FindsThemOnTheNullDeviceAndEndsItsRunQuietly) {
  SessionOptions options = vornapp_options();
  options.argv = {"/bin/sh", "-c", std::string("exec \"$0\" ") + GetParam().redirections,
                  VORNAPP_EXECUTABLE};
  options.set_environment.emplace_back("COMSPEC", "/nonexistent/interpreter");
  PtySession session(options);
  ASSERT_TRUE(wait_for_title_prompt(session));
  for (int fd : GetParam().closed) {
    EXPECT_EQ(descriptor_target(session.pid(), fd), "/dev/null") << "descriptor " << fd;
  }

  const TypedKeys keys = keys_for(session);
  ASSERT_TRUE(session.send(keys.enter));
  for (int item = 1; item <= 4; ++item) {
    if (item > 1) {
      ASSERT_TRUE(session.send(keys.down));
    }
    ASSERT_TRUE(session.wait_until(
        [&] { return first_difference(session.screen(), menu_with_highlight(item)).empty(); }));
  }
  ASSERT_TRUE(session.send(keys.enter));
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status) << "still running: " << session.screen().row_text(25);
  EXPECT_EQ(status->code(), 0) << status->describe();
  EXPECT_FALSE(session.screen().contains("Illegal function call"));
  EXPECT_EQ(terminal_restore_problems(session), "");
}

INSTANTIATE_TEST_SUITE_P(
    Closed, StartedWithDescriptorsClosed,
    ::testing::Values(ClosedDescriptors{"All", "3<>/dev/tty <&- >&- 2>&-", {0, 1, 2}},
                      ClosedDescriptors{"StandardOutput", ">&-", {1}},
                      ClosedDescriptors{"OutputAndError", ">&- 2>&-", {1, 2}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vornapp::e2e
