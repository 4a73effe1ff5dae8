// The telnet and SSH listeners against callers who would shut others out, on loopback, each
// load bounded: one address hoarding places, bare connections by the score to the SSH port,
// a session kept for ever, a sessions folder that fills during a session; and every caller
// told at the bottom when the server stops. The
// addresses 127.0.0.2 and on stand for other callers than 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "callers/support/caller_server.h"
#include "callers/support/courier_answers.h"
#include "callers/support/raw_caller.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/splash_prompt.h"

namespace vornapp_server::callers {
namespace {

using vornapp::e2e::PtySession;
using vornapp::e2e::SessionOptions;

// An SSH caller in a terminal of its own, connecting from `from`.
std::unique_ptr<PtySession> ssh_caller(const CallerServer& server, const char* from) {
  SessionOptions options;
  options.argv = {VORNAPP_SSH_CLIENT, "-tt", "-b", from};
  for (const std::string& option : server.ssh_options()) options.argv.push_back(option);
  options.argv.emplace_back("caller@127.0.0.1");
  return std::make_unique<PtySession>(options);
}

// Whether the server has closed `socket`, reading (and dropping) whatever it sent first.
bool closed_by_server(int socket) {
  char buffer[4096];
  for (;;) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return false;
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) return true;
  }
}

bool shows(RawCaller& caller, const char* text) {
  return caller.wait_until([&] { return caller.screen().contains(text); });
}

TEST(AddressCaps, OneAddressHoardingPlacesIsRefusedAndAnotherStillGetsIn) {
  CallerServer server({"--max-sessions", "5"}, /*address_caps=*/true);
  std::vector<std::unique_ptr<RawCaller>> hoard;
  for (int at = 0; at < 4; ++at) {
    hoard.push_back(std::make_unique<RawCaller>(server.telnet_port()));
    ASSERT_TRUE(shows(*hoard.back(), "Press Enter!"));
  }
  RawCaller fifth(server.telnet_port());
  EXPECT_TRUE(fifth.wait_closed());
  EXPECT_TRUE(fifth.screen().contains("Too many sessions are open from your address"));
  const std::unique_ptr<PtySession> by_ssh = ssh_caller(server, "127.0.0.1");
  EXPECT_TRUE(by_ssh->wait_until(
      [&] { return by_ssh->screen().contains("Too many sessions are open from your address"); }));
  EXPECT_TRUE(by_ssh->wait_exit());
  RawCaller other(server.telnet_port(), "127.0.0.2");
  EXPECT_TRUE(shows(other, "Press Enter!"));
  EXPECT_TRUE(server.wait_for_log(
      std::regex(R"(127\.0\.0\.1 refused a telnet session: its address has 4 sessions open)")));
  EXPECT_TRUE(server.wait_for_log(std::regex(R"(127\.0\.0\.2 telnet session 5 start, 80x25)")));
  EXPECT_TRUE(server.stop()) << server.log();
}

TEST(AddressCaps, BareConnectionsToTheSshPortPastTheCapAreClosedAtOnce) {
  CallerServer server({}, /*address_caps=*/true);
  std::vector<int> bare;
  bare.reserve(20);
  for (int at = 0; at < 20; ++at) bare.push_back(connection_from(server.ssh_port(), "127.0.0.3"));
  ASSERT_TRUE(std::ranges::none_of(bare, [](int socket) { return socket < 0; }));
  // The 16 an address may hold wait for the login grace; the other four go at once.
  std::vector<bool> gone(bare.size(), false);
  const auto count_gone = [&] {
    for (std::size_t at = 0; at < bare.size(); ++at) {
      if (!gone[at]) gone[at] = closed_by_server(bare[at]);
    }
    return std::ranges::count(gone, true);
  };
  EXPECT_TRUE(eventually([&] { return count_gone() >= 4; }, Milliseconds(5000)));
  EXPECT_EQ(count_gone(), 4);
  const std::unique_ptr<PtySession> caller = ssh_caller(server, "127.0.0.4");
  EXPECT_TRUE(vornapp::e2e::wait_for_title_prompt(*caller));
  EXPECT_TRUE(server.wait_for_log(std::regex(
      R"(127\.0\.0\.3 refused an ssh connection: its address has 16 connections open)")));
  for (const int socket : bare) ::close(socket);
  EXPECT_TRUE(server.stop()) << server.log();
}

TEST(SessionLength, TelnetAndSshCallersAreEndedAtItAndToldSo) {
  CallerServer server({"--max-session-length", "3"});
  RawCaller telnet(server.telnet_port());
  const std::unique_ptr<PtySession> ssh = ssh_caller(server, "127.0.0.1");
  constexpr const char* TOLD = "The session was ended at the longest time a session may last.";
  EXPECT_TRUE(telnet.wait_closed());
  EXPECT_TRUE(telnet.screen().contains(TOLD));
  EXPECT_TRUE(ssh->wait_until([&] { return ssh->screen().contains(TOLD); }));
  EXPECT_TRUE(ssh->wait_exit());
  EXPECT_TRUE(
      server.wait_for_log(std::regex(R"(telnet session \d+ end: time limit, no application)")));
  EXPECT_TRUE(
      server.wait_for_log(std::regex(R"(ssh session \d+ end: time limit, no application)")));
  EXPECT_TRUE(server.stop()) << server.log();
}

TEST(Stop, EveryTelnetAndSshCallerIsToldAtTheBottom) {
  CallerServer server;
  std::vector<std::unique_ptr<RawCaller>> telnet;
  std::vector<std::unique_ptr<PtySession>> ssh;
  for (int at = 0; at < 4; ++at) {
    telnet.push_back(std::make_unique<RawCaller>(server.telnet_port()));
    ssh.push_back(ssh_caller(server, "127.0.0.1"));
  }
  for (const auto& caller : telnet) ASSERT_TRUE(shows(*caller, "Press Enter!"));
  for (const auto& caller : ssh) ASSERT_TRUE(vornapp::e2e::wait_for_title_prompt(*caller));
  EXPECT_TRUE(server.stop()) << server.log();
  constexpr const char* TOLD = "The server was stopped, and the session with it.";
  for (const auto& caller : telnet) {
    EXPECT_TRUE(shows(*caller, TOLD));
    EXPECT_TRUE(caller->wait_closed());
  }
  for (const auto& caller : ssh) {
    EXPECT_TRUE(caller->wait_until([&] { return caller->screen().contains(TOLD); }));
    EXPECT_TRUE(caller->wait_exit());
  }
}

// A file system of `bytes` mounted at a folder of its own for the sessions (root only).
class SmallFileSystem {
 public:
  SmallFileSystem(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (mounted_) give_to_server(at_);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // Takes every byte left in a file of its own.
  void fill() const {
    const int filler = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

TEST(SessionsFolder, FillingDuringASessionIsNamedInTheLog) {
  const std::filesystem::path small = std::filesystem::temp_directory_path() /
                                      ("vornapp-small-sessions-" + std::to_string(::getpid()));
  const SmallFileSystem sessions(small, 512 * 1024);
  if (!sessions.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (root only)";
  CallerServer server({"--sessions", small.string()});
  auto leaving = std::make_unique<RawCaller>(server.telnet_port());
  RawCaller& caller = *leaving;
  ASSERT_TRUE(shows(caller, "Press Enter!"));
  ASSERT_TRUE(caller.send("\r"));
  ASSERT_EQ(wait_for_screen(caller, vornapp::e2e::menu_with_highlight(1)), "");
  ASSERT_TRUE(caller.send("\r"));
  sessions.fill();
  // The answers in plain ASCII, as a raw caller's screen shows them.
  std::vector<std::string> answers = COURIER_ANSWERS;
  for (std::string& answer : answers) std::erase_if(answer, [](char byte) { return byte < 0; });
  const auto as_typed = [](const std::string& answer) { return answer; };
  ASSERT_EQ(type_courier_form(caller, answers, as_typed, "\r"), "");
  EXPECT_TRUE(shows(caller, "Disk full"));
  leaving.reset();  // the caller, told, leaves
  EXPECT_TRUE(server.wait_for_log(std::regex(
      R"(telnet session \d+ end: sessions folder full \(\d+ bytes left on its file system\), no application)")))
      << server.log();
  EXPECT_TRUE(server.inbox_files().empty());
  std::filesystem::remove(small / "filler");
  EXPECT_TRUE(server.stop()) << server.log();
}

}  // namespace
}  // namespace vornapp_server::callers
