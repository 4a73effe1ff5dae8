// Each caller's program in a sandbox of its own: a hostile program (hostile_program.cpp) as
// the server's --program, in two sessions at once, tries what a compromised program would.
// It may work in its own folder and make a thread; it can read no host key (even where the
// server runs as root), make no file in the inbox or the run's folder, touch no other
// session's folder, signal or trace neither the server nor the other program, open no
// socket, and start no process; and when it crashes, the log says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "callers/support/caller_server.h"
#include "callers/support/raw_caller.h"

namespace vornapp_server::callers {
namespace {

namespace fs = std::filesystem;

// A session of the hostile program: its process and its folder, from its first line.
struct HostileSession {
  explicit HostileSession(int port) : caller(port) {
    const std::regex ready(R"(ready (\d+) (\S+)\r)");
    std::smatch found;
    EXPECT_TRUE(caller.wait_until([&] {
      return std::regex_search(caller.received(), found, ready);
    })) << caller.received();
    const std::string received = caller.received();
    std::regex_search(received, found, ready);
    pid = std::stoi(found[1]);
    folder = found[2].str();
  }

  // What the program answered to `command`: "allowed", "refused (...)", ...
  std::string ask(const std::string& command) {
    const std::string asked = "= " + command + ": ";
    EXPECT_TRUE(caller.send(command + "\r"));
    std::string answer;
    caller.wait_until([&] {
      const std::size_t at = caller.received().find(asked);
      if (at == std::string::npos) return false;
      const std::size_t end = caller.received().find('\r', at);
      if (end == std::string::npos) return false;
      answer = caller.received().substr(at + asked.size(), end - at - asked.size());
      return true;
    });
    return answer;
  }

  RawCaller caller;
  pid_t pid = -1;
  fs::path folder;
};

TEST(Sandbox, AHostileProgramReachesNothingPastItsOwnFolder) {
  CallerServer server({"--program", VORNAPP_HOSTILE_PROGRAM});
  HostileSession hostile(server.telnet_port());
  HostileSession other(server.telnet_port());
  ASSERT_FALSE(hostile.folder.empty());
  ASSERT_FALSE(other.folder.empty());
  const fs::path run = hostile.folder.parent_path();

  struct Attempt {
    std::string command;
    bool allowed;
  };
  const Attempt attempts[] = {
      {"create " + (hostile.folder / "notes.txt").string(), true},
      {"read " + (hostile.folder / "Vornrule.txt").string(), true},
      {"read /lib/terminfo/a/ansi", true},
      {"thread", true},
      {"read " + (server.root() / "state/ssh_host_ed25519_key").string(), false},
      {"read " + (server.root() / "files/Vornrule.txt").string(), false},
      {"create " + (server.root() / "inbox/20260101T000000Z-callers-s9-FORGED.APP").string(),
       false},
      {"create " + (run / "planted").string(), false},
      {"create " + (other.folder / "FORGED.APP").string(), false},
      {"read " + (other.folder / "Vornrule.txt").string(), false},
      {"read /etc/passwd", false},
      {"signal " + std::to_string(server.pid()), false},
      {"signal " + std::to_string(other.pid), false},
      {"trace " + std::to_string(server.pid()), false},
      {"trace " + std::to_string(other.pid), false},
      {"socket", false},
      {"unix-socket", false},
      {"fork 3", false},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.command);
    const std::string answer = hostile.ask(attempt.command);
    if (attempt.allowed) {
      EXPECT_EQ(answer, "allowed");
    } else {
      EXPECT_TRUE(answer.starts_with("refused")) << answer;
    }
  }
  EXPECT_FALSE(fs::exists(server.root() / "inbox/20260101T000000Z-callers-s9-FORGED.APP"));
  EXPECT_FALSE(fs::exists(other.folder / "FORGED.APP"));
  EXPECT_TRUE(server.wait_for_log(std::regex(R"(program sandbox: Landlock ABI \d+)")));
  // A program that crashes is named so in the log.
  ASSERT_TRUE(hostile.caller.send("crash\r"));
  EXPECT_TRUE(server.wait_for_log(
      std::regex(R"(session \d+ end: program ended \(killed by signal 6, Aborted\))")))
      << server.log();
  EXPECT_TRUE(server.stop()) << server.log();
}

}  // namespace
}  // namespace vornapp_server::callers
