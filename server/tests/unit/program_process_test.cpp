// A session's program starts with the pseudo-terminal on 0-2 and none of the server's other
// descriptors: the server's sockets are made without close-on-exec, and a program that held
// them would keep the port and other visitors' connections open.
#include "server/core/program_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temporary_directory.h"

namespace vornapp_server {
namespace {

namespace fs = std::filesystem;

// Far above what the test process has open, so the number is free for the test's own.
constexpr int INHERITABLE_DESCRIPTOR = 200;

using TemporaryFolder = vornapp::testing::TemporaryDirectory;

TEST(ProgramProcess, TheProgramGetsNoneOfTheServersOtherDescriptors) {
  const TemporaryFolder folder;
  // Stands in for the program: it notes whether it has the server's descriptor.
  const std::string script = "#!/bin/sh\nif [ -e /proc/$$/fd/" +
                             std::to_string(INHERITABLE_DESCRIPTOR) +
                             " ]; then echo open; else echo closed; fi > descriptor\n";
  const fs::path program = folder.path() / "program";
  std::ofstream(program) << script;
  fs::permissions(program, fs::perms::owner_all);
  // Open in the server without close-on-exec, as an accepted connection is.
  const int null = ::open("/dev/null", O_RDONLY);
  ASSERT_EQ(::fcntl(null, F_DUPFD, INHERITABLE_DESCRIPTOR), INHERITABLE_DESCRIPTOR);
  ::close(null);

  std::string seen;
  {
    ProgramProcess process(program, folder.path(), ProgramSettings{});
    const vornapp_posix::UniqueFd ended = process.take_exit_notice();
    pollfd exit_notice{ended.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&exit_notice, 1, 10'000), 1);
    std::ostringstream listed;
    listed << std::ifstream(folder.path() / "descriptor").rdbuf();
    seen = listed.str();
  }
  ::close(INHERITABLE_DESCRIPTOR);
  EXPECT_EQ(seen, "closed\n");
}

}  // namespace
}  // namespace vornapp_server
