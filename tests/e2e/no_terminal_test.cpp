// Started with no terminal at all (a new session, standard input from /dev/null), the
// program says so in one line on standard error and ends at once.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/support/detached_run.h"
#include "tests/e2e/support/vornapp_session.h"

namespace vornapp::e2e {
namespace {

TEST(NoTerminal, OneLineOnStandardErrorAndTheEnd) {
  const DetachedResult result = run_detached({VORNAPP_EXECUTABLE});
  ASSERT_TRUE(result.status) << "still running with no terminal";
  EXPECT_TRUE(result.status->exited()) << result.status->describe();
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(std::ranges::count(result.standard_error, '\n'), 1) << result.standard_error;
  EXPECT_TRUE(result.standard_error.ends_with('\n')) << result.standard_error;
  EXPECT_TRUE(result.standard_error.starts_with("vornapp: ")) << result.standard_error;
}

}  // namespace
}  // namespace vornapp::e2e
