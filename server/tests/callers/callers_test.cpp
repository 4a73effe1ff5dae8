// The server with the clients callers use, each in a pseudo-terminal read by the end-to-end
// emulator: OpenSSH, PuTTY's plink over SSH and over telnet, and Debian's telnet reach the
// title, the menu and a whole courier form with every cell as the program means it, and the
// application lands in the inbox byte for byte. A BBS terminal (TERM=syncterm) gets the code
// page 437 dialect over telnet, read through luit; a raw client that negotiates nothing
// still gets the title at 80 x 25 (in UTF-8 where its terminal answers as one), and the last
// words leave its last screen whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "callers/support/caller_server.h"
#include "callers/support/courier_answers.h"
#include "callers/support/raw_caller.h"
#include "platform/cp437.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/form_screen.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/typed_keys.h"

namespace vornapp_server::callers {
namespace {

using vornapp::e2e::PtySession;
using vornapp::e2e::SessionOptions;

constexpr std::string_view RECEIVED = "Your application was received. Thank you!";
constexpr std::string_view TIMED_OUT =
    "The session was ended after a long time without a key. No application.";

struct Client {
  const char* name;
  SessionOptions (*options)(const CallerServer& server);
};

SessionOptions client_options(std::vector<std::string> argv, const CallerServer& server) {
  SessionOptions options;
  options.argv = std::move(argv);
  // plink keeps its random seed and host keys under HOME.
  options.set_environment = {{"TERM", "xterm-256color"}, {"HOME", server.root().string()}};
  return options;
}

const Client CLIENTS[] = {
    {"OpenSsh",
     [](const CallerServer& server) {
       std::vector<std::string> argv = {VORNAPP_SSH_CLIENT, "-tt"};
       for (const std::string& option : server.ssh_options()) argv.push_back(option);
       argv.emplace_back("caller@127.0.0.1");
       return client_options(argv, server);
     }},
    {"PuttySsh",
     [](const CallerServer& server) {
       return client_options(
           {VORNAPP_PLINK, "-ssh", "-batch", "-t", "-P", std::to_string(server.ssh_port()),
            "-hostkey", server.host_key_fingerprint(), "caller@127.0.0.1"},
           server);
     }},
    {"PuttyTelnet",
     [](const CallerServer& server) {
       return client_options({VORNAPP_PLINK, "-telnet", "-batch", "-P",
                              std::to_string(server.telnet_port()), "127.0.0.1"},
                             server);
     }},
    {"DebianTelnet",
     [](const CallerServer& server) {
       return client_options(
           {VORNAPP_TELNET_CLIENT, "127.0.0.1", std::to_string(server.telnet_port())}, server);
     }},
};

// The title with its prompt, Enter, the menu with each of its first two items lit, and
// Enter into the courier form.
void reach_courier_form(PtySession& session) {
  using vornapp::e2e::menu_with_highlight;
  using vornapp::e2e::wait_for_screen;
  const vornapp::e2e::TypedKeys keys = vornapp::e2e::keys_for(session);
  ASSERT_EQ(wait_for_screen(session, vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN),
                            {.skipped_rows = {vornapp::e2e::PROMPT_ROW}}),
            "");
  ASSERT_TRUE(vornapp::e2e::wait_for_title_prompt(session));
  ASSERT_TRUE(session.send(keys.enter));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");
  ASSERT_TRUE(session.send(keys.down));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(2)), "");
  ASSERT_TRUE(session.send(keys.up));
  ASSERT_EQ(wait_for_screen(session, menu_with_highlight(1)), "");
  ASSERT_TRUE(session.send(keys.enter));
}

// After the last answer: the caller is told, the client ends, and the inbox holds the file.
void expect_received(PtySession& session, const CallerServer& server) {
  EXPECT_TRUE(session.wait_until([&] { return session.screen().contains(RECEIVED); }));
  EXPECT_TRUE(session.wait_exit()) << "the client did not end when the connection closed";
  ASSERT_TRUE(
      server.wait_for_log(std::regex(R"(session \d+ end: program ended, application received)")));
  const std::vector<std::string> files = server.inbox_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{8}T\d{6}Z-callers-s\d+-RAT\.APP)")))
      << files[0];
  EXPECT_EQ(server.inbox_file(files[0]), courier_file(COURIER_ANSWERS));
}

// Every answer typed in the courier form as the client's keys send it, then received.
void complete_courier_form(PtySession& session, const CallerServer& server) {
  const vornapp::e2e::TypedKeys keys = vornapp::e2e::keys_for(session);
  ASSERT_EQ(type_courier_form(
                session, COURIER_ANSWERS,
                [&](const std::string& answer) { return keys.text(answer); }, keys.enter),
            "");
  ASSERT_NO_FATAL_FAILURE(expect_received(session, server));
}

void PrintTo(const Client& client, std::ostream* out) {
  *out << client.name;
}

class CallerClient : public ::testing::TestWithParam<Client> {};

TEST_P(CallerClient, ReachesTheTitleTheMenuAndAWholeCourierFormIntoTheInbox) {
  CallerServer server;
  PtySession session(GetParam().options(server));
  ASSERT_NO_FATAL_FAILURE(reach_courier_form(session));
  ASSERT_NO_FATAL_FAILURE(complete_courier_form(session, server));
  EXPECT_TRUE(server.stop()) << server.log();
}

INSTANTIATE_TEST_SUITE_P(Clients, CallerClient, ::testing::ValuesIn(CLIENTS),
                         [](const ::testing::TestParamInfo<Client>& client) {
                           return std::string(client.param.name);
                         });

// A BBS terminal over telnet, its code page 437 shown to the emulator by luit: the program
// takes the dialect from TERM=syncterm, and every 0xFF each way passes as telnet's IAC IAC.
TEST(CallerCodePage437, ABbsTerminalOverTelnetGetsCodePage437) {
  CallerServer server;
  SessionOptions options;
  options.argv = {VORNAPP_LUIT,
                  "-encoding",
                  "CP437",
                  "--",
                  VORNAPP_TELNET_CLIENT,
                  "127.0.0.1",
                  std::to_string(server.telnet_port())};
  options.set_environment = {{"TERM", "syncterm"}, {"LC_ALL", "C.UTF-8"}};
  PtySession session(options);
  ASSERT_NO_FATAL_FAILURE(reach_courier_form(session));
  EXPECT_TRUE(server.wait_for_log(std::regex(R"(telnet session \d+ start, 80x25, TERM syncterm)")));
  ASSERT_NO_FATAL_FAILURE(complete_courier_form(session, server));  // UTF-8 into luit
  EXPECT_TRUE(server.stop()) << server.log();
}

TEST(RawCaller, AClientThatNegotiatesNothingGetsTheTitleAt80x25) {
  CallerServer server;
  RawCaller caller(server.telnet_port());
  EXPECT_EQ(wait_for_screen(caller, vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN),
                            {.skipped_rows = {vornapp::e2e::PROMPT_ROW}}),
            "");
  EXPECT_TRUE(server.wait_for_log(std::regex(R"(telnet session \d+ start, 80x25, TERM ansi)")));
  ASSERT_TRUE(caller.send("\r"));
  EXPECT_EQ(wait_for_screen(caller, vornapp::e2e::menu_with_highlight(1)), "");
  EXPECT_TRUE(server.stop()) << server.log();
}

// A sysop serving IPv4 and IPv6 together gives --telnet (and --ssh) once for each: every
// address is served, each named in the log; a --sessions folder that is not there yet is
// made, as the inbox is.
TEST(Listeners, EachAddressOfARepeatedOptionIsServedAndTheSessionsFolderIsMade) {
  std::string parent = (std::filesystem::temp_directory_path() / "vornapp-folders-XXXXXX").string();
  ASSERT_NE(::mkdtemp(parent.data()), nullptr);
  give_to_server(parent);
  const std::filesystem::path sessions = std::filesystem::path(parent) / "not/yet/sessions";
  {
    CallerServer server(
        {"--telnet", "[::1]:0", "--ssh", "[::1]:0", "--sessions", sessions.string()});
    const auto telnet_v6 =
        server.wait_for_log(std::regex(R"(listening for telnet on \[::1\]:(\d+))"));
    ASSERT_TRUE(telnet_v6) << server.log();
    EXPECT_TRUE(server.wait_for_log(std::regex(R"(listening for SSH on \[::1\]:\d+)")));
    EXPECT_TRUE(std::filesystem::is_directory(sessions));
    for (const auto& [port, from] : {std::pair{server.telnet_port(), "127.0.0.1"},
                                     std::pair{std::stoi((*telnet_v6)[1]), "::1"}}) {
      RawCaller caller(port, from);
      EXPECT_EQ(wait_for_screen(caller, vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN),
                                {.skipped_rows = {vornapp::e2e::PROMPT_ROW}}),
                "")
          << from;
    }
    EXPECT_TRUE(server.wait_for_log(std::regex(R"(::1 telnet session \d+ start)"))) << server.log();
    EXPECT_TRUE(server.stop()) << server.log();
  }
  std::error_code ignored;
  std::filesystem::remove_all(parent, ignored);
}

// A raw client on a UTF-8 terminal (netcat after `stty raw -echo`) names no terminal, so
// TERM=ansi is only the server's guess: the program asks, the terminal answers as UTF-8, and
// the caller gets every screen in UTF-8, its typed é, £ and no-break space reaching the
// application as the program's own characters. (A client that answers nothing keeps code
// page 437: the test above.)
TEST(RawCaller, AUtf8ClientThatNamesNoTerminalIsAskedAndGetsUtf8) {
  CallerServer server;
  RawCaller caller(server.telnet_port(), "127.0.0.1", RawTerminal::answering_utf8);
  ASSERT_EQ(wait_for_screen(caller, vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN),
                            {.skipped_rows = {vornapp::e2e::PROMPT_ROW}}),
            "");
  EXPECT_TRUE(server.wait_for_log(std::regex(R"(telnet session \d+ start, 80x25, TERM ansi)")));
  ASSERT_TRUE(caller.send("\r"));
  ASSERT_EQ(wait_for_screen(caller, vornapp::e2e::menu_with_highlight(1)), "");
  ASSERT_TRUE(caller.send("\r"));
  const auto as_utf8 = [](const std::string& answer) {
    std::string typed;
    for (const char byte : answer) {
      const auto value = static_cast<unsigned char>(byte);
      typed += value < 0x80 ? std::string(1, byte)
                            : vornapp::e2e::utf8(vornapp::CP437_TO_UNICODE[value]);
    }
    return typed;
  };
  ASSERT_EQ(type_courier_form(caller, COURIER_ANSWERS, as_utf8, "\r"), "");
  EXPECT_TRUE(caller.wait_until([&] { return caller.screen().contains(RECEIVED); }));
  EXPECT_TRUE(caller.wait_closed());
  ASSERT_TRUE(
      server.wait_for_log(std::regex(R"(session \d+ end: program ended, application received)")));
  const std::vector<std::string> files = server.inbox_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(server.inbox_file(files[0]), courier_file(COURIER_ANSWERS));
  EXPECT_TRUE(server.stop()) << server.log();
}

// The last words on the last row of an 80 x 25 caller, with no scroll: the program's last
// screen (the courier form, its heading on row 1) stays whole above them.
TEST(RawCaller, TheLastWordsLeaveTheProgramsLastScreenWhole) {
  CallerServer server({"--idle-timeout", "3"});
  RawCaller caller(server.telnet_port());
  ASSERT_EQ(wait_for_screen(caller, vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN),
                            {.skipped_rows = {vornapp::e2e::PROMPT_ROW}}),
            "");
  ASSERT_TRUE(caller.send("\r"));
  ASSERT_EQ(wait_for_screen(caller, vornapp::e2e::menu_with_highlight(1)), "");
  ASSERT_TRUE(caller.send("\r"));
  const vornapp::e2e::FormScreen form(vornapp::COURIER_SCREEN, /*ticks=*/false);
  ASSERT_EQ(wait_for_screen(caller, form.expected()), "");
  ASSERT_TRUE(caller.wait_closed());
  EXPECT_EQ(vornapp::e2e::first_difference(caller.screen(), form.expected(),
                                           {.skipped_rows = {vornapp::SCREEN_ROWS}}),
            "");
  EXPECT_EQ(caller.screen().row_text(vornapp::SCREEN_ROWS).find(TIMED_OUT), 0u)
      << caller.screen().row_text(vornapp::SCREEN_ROWS);
  EXPECT_TRUE(server.stop()) << server.log();
}

}  // namespace
}  // namespace vornapp_server::callers
