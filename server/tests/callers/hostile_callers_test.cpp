// The telnet and SSH listeners against hostile and careless callers, on loopback: what is
// refused is refused with its reason in the log and nothing runs; a connection that breaks
// the protocol is cut off alone; a caller who vanishes leaves no process, no directory and
// no file; two callers who finish with the same handle at once both land in the inbox.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "callers/support/caller_server.h"
#include "callers/support/courier_answers.h"
#include "callers/support/raw_caller.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/detached_run.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/typed_keys.h"

namespace vornapp_server::callers {
namespace {

using vornapp::e2e::PtySession;
using vornapp::e2e::SessionOptions;

const std::string IAC = "\xFF";
const std::string WILL = "\xFB";
const std::string WONT = "\xFC";
const std::string SB = "\xFA";
const std::string SE = "\xF0";
const std::string NOP = "\xF1";
const std::string NAWS = "\x1F";
const std::string TTYPE = "\x18";

std::string repeated(const std::string& bytes, int times) {
  std::string all;
  for (int at = 0; at < times; ++at) all += bytes;
  return all;
}

std::string window_size(int columns, int rows) {
  std::string bytes = IAC + WILL + NAWS + IAC + SB + NAWS;
  for (const int value : {columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF}) {
    bytes += static_cast<char>(value);
    if (value == 0xFF) bytes += static_cast<char>(0xFF);  // IAC doubled
  }
  return bytes + IAC + SE;
}

std::string terminal_type(const std::string& name) {
  return IAC + WILL + TTYPE + IAC + SB + TTYPE + std::string(1, '\0') + name + IAC + SE;
}

// Bytes a raw caller sends at once on connecting, and what follows: either the program
// serves it (the title, then the menu after Enter) with the log's start line as given, or
// the connection alone is cut off with the reason in the log. (Commands split at every byte
// boundary are the telnet layer's unit test.)
struct HostileTelnet {
  const char* name;
  std::string bytes;
  const char* log;  // the start line's end, or the reason the caller was cut off
  bool cut_off;
};

TEST(HostileTelnet, EachIsServedOrCutOffAloneAndTheServerGoesOn) {
  const HostileTelnet cases[] = {
      {"IAC NOP flood", repeated(IAC + NOP, 4096), "80x25, TERM ansi", false},
      {"IAC IAC flood before the start", repeated(IAC + IAC, 1024), "80x25, TERM ansi", false},
      {"window 0 x 0", window_size(0, 0), "0x0, TERM ansi", false},
      {"window 65535 x 65535", window_size(65535, 65535), "200x100, TERM ansi", false},
      {"terminal type of 300 bytes", terminal_type(std::string(300, 'A')), "80x25, TERM ansi",
       false},
      {"terminal type naming a path", terminal_type("../../tmp/x"), "80x25, TERM ansi", false},
      {"terminal type of 64 kB", terminal_type(std::string(64 * 1024, 'A')),
       "subnegotiation too long", true},
      {"option storm", repeated(IAC + WILL + "\x63" + IAC + WONT + "\x63", 400), "option storm",
       true},
      {"compressed input", IAC + SB + "\x56" + IAC + SE + std::string(64, 'x'),
       "compressed input, never offered", true},
  };
  CallerServer server;
  // A caller beside them all, whose session must go on untouched.
  RawCaller bystander(server.telnet_port());
  ASSERT_EQ(wait_for_screen(bystander, vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN),
                            {.skipped_rows = {vornapp::e2e::PROMPT_ROW}}),
            "");
  for (const HostileTelnet& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    RawCaller caller(server.telnet_port());
    ASSERT_TRUE(caller.send(hostile.bytes) || hostile.cut_off);
    if (hostile.cut_off) {
      EXPECT_TRUE(caller.wait_closed());
      EXPECT_TRUE(server.wait_for_log(
          std::regex(std::string("telnet session \\d+: caller cut off: ") + hostile.log)));
      continue;
    }
    EXPECT_TRUE(
        server.wait_for_log(std::regex(std::string("telnet session \\d+ start, ") + hostile.log)));
    // (In a window larger than the emulator's the program lays its screen out for the
    // window, so the words are looked for rather than the cells.)
    EXPECT_TRUE(caller.wait_until([&] { return caller.screen().contains("Press Enter!"); }));
    ASSERT_TRUE(caller.send("\r"));
    EXPECT_TRUE(caller.wait_until([&] { return caller.screen().contains("Courier Application"); }));
  }
  ASSERT_TRUE(bystander.send("\r"));
  EXPECT_EQ(wait_for_screen(bystander, vornapp::e2e::menu_with_highlight(1)), "");
  EXPECT_TRUE(server.stop()) << server.log();
}

// Ctrl+C, Ctrl+\ and Enter with the connection's first bytes, long before the program has
// taken its terminal: they are keys for the program (the Enter takes the title to the menu),
// never a signal that ends the session nor anything echoed. (Over SSH: ssh_by_hand_test.py.)
TEST(KeysBeforeTheStart, AreOnlyKeysForTheProgram) {
  CallerServer server;
  RawCaller caller(server.telnet_port());
  ASSERT_TRUE(caller.send("\x03\x1c\r"));
  EXPECT_EQ(wait_for_screen(caller, vornapp::e2e::menu_with_highlight(1)), "");
  EXPECT_FALSE(caller.closed());
  EXPECT_EQ(caller.received().find("^C"), std::string::npos);
  EXPECT_EQ(caller.received().find("^\\"), std::string::npos);
  EXPECT_TRUE(server.stop()) << server.log();
}

// What an SSH client may ask beside a shell; each is refused, nothing runs, and no session
// starts.
struct HostileSsh {
  const char* name;
  std::vector<std::string> arguments;  // after the client and its options
  bool sftp;
  const char* log;
};

TEST(HostileSsh, ExecSubsystemsAndForwardingAreRefusedAndNothingRuns) {
  CallerServer server;
  const std::string marker = (server.root() / "ran").string();
  const HostileSsh cases[] = {
      {"exec", {"caller@127.0.0.1", "touch " + marker}, false, "refused exec"},
      {"exec of a shell",
       {"caller@127.0.0.1", "sh", "-c", "touch " + marker},
       false,
       "refused exec"},
      {"sftp", {"caller@127.0.0.1"}, true, "refused a subsystem"},
      {"port forwarding (-W, the channel -L opens)",
       {"-W", "127.0.0.1:22", "caller@127.0.0.1"},
       false,
       "refused port forwarding"},
      {"remote port forwarding (-R)",
       {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "127.0.0.1:0:127.0.0.1:22",
        "caller@127.0.0.1"},
       false,
       "refused remote port forwarding"},
  };
  for (const HostileSsh& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    std::vector<std::string> argv = {hostile.sftp ? VORNAPP_SFTP_CLIENT : VORNAPP_SSH_CLIENT};
    for (std::string option : server.ssh_options()) {
      if (hostile.sftp && option == "-p") option = "-P";  // sftp names the port so
      argv.push_back(option);
    }
    argv.insert(argv.end(), hostile.arguments.begin(), hostile.arguments.end());
    const vornapp::e2e::DetachedResult result = vornapp::e2e::run_detached(argv);
    ASSERT_TRUE(result.status) << "the client did not end";
    EXPECT_FALSE(result.status->exited() && result.status->code() == 0);
    EXPECT_TRUE(server.wait_for_log(std::regex(std::string("ssh connection: ") + hostile.log)));
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(server.log().find(" start, "), std::string::npos) << server.log();
  EXPECT_TRUE(server.session_processes().empty());
  EXPECT_TRUE(server.stop()) << server.log();
}

// OpenSSH's connection sharing asks the first connection for a second session channel.
TEST(HostileSsh, ASecondChannelIsRefusedAndTheFirstGoesOn) {
  CallerServer server;
  const std::string control = "ControlPath=" + (server.root() / "shared").string();
  SessionOptions options;
  options.argv = {VORNAPP_SSH_CLIENT, "-tt", "-o", "ControlMaster=yes", "-o", control};
  for (const std::string& option : server.ssh_options()) options.argv.push_back(option);
  options.argv.emplace_back("caller@127.0.0.1");
  PtySession first(options);
  ASSERT_TRUE(vornapp::e2e::wait_for_title_prompt(first));
  std::vector<std::string> second = {VORNAPP_SSH_CLIENT, "-o", "ControlMaster=no", "-o", control};
  for (const std::string& option : server.ssh_options()) second.push_back(option);
  second.insert(second.end(), {"caller@127.0.0.1", "id"});
  const vornapp::e2e::DetachedResult result = vornapp::e2e::run_detached(second);
  ASSERT_TRUE(result.status);
  EXPECT_FALSE(result.status->exited() && result.status->code() == 0);
  EXPECT_TRUE(server.wait_for_log(std::regex("ssh connection: refused a second channel")));
  ASSERT_TRUE(first.send("\r"));
  EXPECT_EQ(vornapp::e2e::wait_for_screen(first, vornapp::e2e::menu_with_highlight(1)), "");
  EXPECT_TRUE(server.stop()) << server.log();
}

// --max-sessions counts the callers of every listener together: with one place, a telnet
// caller's session leaves an SSH caller only the refusal, told in words.
TEST(MaxSessions, CountsEveryListenerTogether) {
  CallerServer server({"--max-sessions", "1"});
  RawCaller telnet(server.telnet_port());
  ASSERT_TRUE(telnet.wait_until([&] { return telnet.screen().contains("Press Enter!"); }));
  SessionOptions options;
  options.argv = {VORNAPP_SSH_CLIENT, "-tt"};
  for (const std::string& option : server.ssh_options()) options.argv.push_back(option);
  options.argv.emplace_back("caller@127.0.0.1");
  PtySession ssh(options);
  EXPECT_TRUE(ssh.wait_until([&] { return ssh.screen().contains("All places are taken"); }));
  EXPECT_TRUE(ssh.wait_exit());
  EXPECT_TRUE(server.wait_for_log(std::regex("refused an ssh session: all 1 places taken")));
  EXPECT_TRUE(server.stop()) << server.log();
}

// A caller who types nothing is ended at the idle timeout and told so at the bottom.
TEST(IdleCaller, IsEndedAndToldSo) {
  CallerServer server({"--idle-timeout", "1"});
  RawCaller caller(server.telnet_port());
  EXPECT_TRUE(caller.wait_closed());
  EXPECT_TRUE(caller.screen().contains("The session was ended after a long time without a key."));
  EXPECT_TRUE(server.wait_for_log(std::regex("telnet session \\d+ end: idle timeout")));
  EXPECT_TRUE(server.stop()) << server.log();
}

// A caller whose client vanishes in the middle of the form.
struct Vanishing {
  const char* name;
  std::vector<std::string> (*argv)(const CallerServer& server);
  const char* listener;
};

TEST(VanishingCaller, LeavesNoProcessNoDirectoryAndNoFile) {
  const Vanishing cases[] = {
      {"telnet",
       [](const CallerServer& server) {
         return std::vector<std::string>{VORNAPP_TELNET_CLIENT, "127.0.0.1",
                                         std::to_string(server.telnet_port())};
       },
       "telnet"},
      {"ssh",
       [](const CallerServer& server) {
         std::vector<std::string> argv = {VORNAPP_SSH_CLIENT, "-tt"};
         for (const std::string& option : server.ssh_options()) argv.push_back(option);
         argv.emplace_back("caller@127.0.0.1");
         return argv;
       },
       "ssh"},
  };
  for (const Vanishing& vanishing : cases) {
    SCOPED_TRACE(vanishing.name);
    CallerServer server;
    SessionOptions options;
    options.argv = vanishing.argv(server);
    PtySession session(options);
    ASSERT_TRUE(vornapp::e2e::wait_for_title_prompt(session));
    ASSERT_TRUE(session.send("\r"));
    ASSERT_EQ(vornapp::e2e::wait_for_screen(session, vornapp::e2e::menu_with_highlight(1)), "");
    ASSERT_TRUE(session.send("\r"));
    const vornapp::FieldSpec& first = vornapp::COURIER_FIELDS[0];
    ASSERT_TRUE(session.wait_until([&] {
      const vornapp::e2e::TerminalCursor cursor = session.screen().cursor();
      return cursor.visible && cursor.row == first.row && cursor.column == first.column;
    }));
    ASSERT_TRUE(session.send("Ra"));
    ASSERT_TRUE(session.wait_until([&] { return session.screen().contains("Ra"); }));
    const std::vector<pid_t> programs = server.session_processes();
    ASSERT_FALSE(programs.empty());
    // The program knows its caller is at the far end of a link, whichever way it came.
    std::ifstream environ_file("/proc/" + std::to_string(programs.front()) + "/environ");
    const std::string environment((std::istreambuf_iterator<char>(environ_file)), {});
    EXPECT_NE(environment.find(std::string("SSH_CONNECTION=127.0.0.1 ")), std::string::npos);
    session.send_signal(SIGKILL);
    EXPECT_TRUE(server.wait_for_log(std::regex(std::string(vanishing.listener) +
                                               " session \\d+ end: caller left, no application")));
    EXPECT_TRUE(eventually([&] {
      return std::ranges::none_of(programs, process_running) &&
             server.session_directories().empty();
    }));
    EXPECT_TRUE(server.inbox_files().empty());
    EXPECT_TRUE(server.stop()) << server.log();
  }
}

TEST(TwoCallers, FinishingWithTheSameHandleAtOnceBothLandInTheInbox) {
  CallerServer server;
  RawCaller first(server.telnet_port());
  RawCaller second(server.telnet_port());
  std::vector<std::string> answers = COURIER_ANSWERS;
  answers[0] = "Twin";
  // Code page 437 as it is, 0xFF doubled as telnet's IAC IAC.
  const auto as_typed = [](const std::string& answer) {
    std::string bytes;
    for (const char byte : answer) {
      bytes += byte;
      if (byte == '\xFF') bytes += byte;
    }
    return bytes;
  };
  for (RawCaller* caller : {&first, &second}) {
    ASSERT_TRUE(caller->wait_until([&] { return caller->screen().contains("Press Enter!"); }));
    ASSERT_TRUE(caller->send("\r"));
    ASSERT_EQ(wait_for_screen(*caller, vornapp::e2e::menu_with_highlight(1)), "");
    ASSERT_TRUE(caller->send("\r"));
  }
  // Each up to its last field, the other waiting; then both last answers at once.
  const vornapp::FieldSpec& last = vornapp::COURIER_FIELDS.back();
  for (RawCaller* caller : {&first, &second}) {
    for (std::size_t at = 0; at + 1 < answers.size(); ++at) {
      const vornapp::FieldSpec& field = vornapp::COURIER_FIELDS[at];
      ASSERT_TRUE(caller->wait_until([&] {
        const vornapp::e2e::TerminalCursor cursor = caller->screen().cursor();
        return cursor.visible && cursor.row == field.row && cursor.column == field.column;
      })) << "field "
          << at + 1;
      ASSERT_TRUE(caller->send(as_typed(answers[at]) + "\r"));
    }
    ASSERT_TRUE(caller->wait_until([&] {
      const vornapp::e2e::TerminalCursor cursor = caller->screen().cursor();
      return cursor.visible && cursor.row == last.row && cursor.column == last.column;
    }));
  }
  ASSERT_TRUE(first.send(as_typed(answers.back()) + "\r"));
  ASSERT_TRUE(second.send(as_typed(answers.back()) + "\r"));
  ASSERT_TRUE(server.wait_for_log_count(std::regex("end: program ended, application received"), 2));
  const std::vector<std::string> files = server.inbox_files();
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& file : files) {
    EXPECT_TRUE(std::regex_match(file, std::regex(R"(\d{8}T\d{6}Z-callers-s\d+-TWIN\.APP)")))
        << file;
    EXPECT_EQ(server.inbox_file(file), courier_file(answers));
  }
  EXPECT_TRUE(first.wait_closed() && second.wait_closed());
  EXPECT_TRUE(server.stop()) << server.log();
}

}  // namespace
}  // namespace vornapp_server::callers
