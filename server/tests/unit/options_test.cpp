// The command line: safe defaults, each option's value checked, clear refusals.
#include "server/core/options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace vornapp_server {
namespace {

// Lets the tests write a command line as a braced list. The result holds the options, an error or
// a request for help; std::get<ServerOptions> throws on the other two, which fails the test.
ParsedOptions parse(const std::vector<std::string_view>& arguments) {
  return parse_options(arguments);
}

// The one address a way in listens on.
const ListenAddress& only(const ServerOptions& options, ListenerKind kind) {
  // ASSERT cannot be used in a function that returns a value, so a wrong count is reported and the
  // function goes on.
  EXPECT_EQ(options.addresses(kind).size(), 1U);
  // at() throws on an empty list where [] would read past its end. The reference points into
  // options, which must outlive it.
  return options.addresses(kind).at(0);
}

TEST(Options, DefaultsListenOnLoopbackOnly) {
  const ServerOptions options = std::get<ServerOptions>(parse({}));
  EXPECT_EQ(only(options, ListenerKind::web).host, "127.0.0.1");
  EXPECT_EQ(only(options, ListenerKind::web).port, 8080);
  EXPECT_EQ(options.max_sessions, 20);
  EXPECT_EQ(options.idle_timeout, std::chrono::seconds(600));
  EXPECT_EQ(default_origins(options.addresses(ListenerKind::web)),
            (std::vector<std::string>{"http://127.0.0.1:8080", "http://localhost:8080"}));
}

// A value may follow its option as the next argument or after an equals sign, and the two forms
// can be mixed on one command line.
TEST(Options, TakesEachOptionInBothForms) {
  const ServerOptions options = std::get<ServerOptions>(
      parse({"--listen", "[::1]:9000", "--program=/opt/vornapp", "--files", "/srv/files",
             "--inbox=/srv/inbox", "--max-sessions", "50", "--idle-timeout=30", "--origin",
             "https://apply.example.org"}));
  // The brackets only separate an IPv6 address from its port, so the stored host is without them.
  EXPECT_EQ(only(options, ListenerKind::web).host, "::1");
  EXPECT_EQ(only(options, ListenerKind::web).port, 9000);
  EXPECT_EQ(options.program, "/opt/vornapp");
  EXPECT_EQ(options.files, "/srv/files");
  EXPECT_EQ(options.inbox, "/srv/inbox");
  EXPECT_EQ(options.max_sessions, 50);
  EXPECT_EQ(options.idle_timeout, std::chrono::seconds(30));
  EXPECT_EQ(options.origins, std::vector<std::string>{"https://apply.example.org"});
  // default_origins works from the addresses alone, so the origin given above does not appear. The
  // brackets come back, as a URL needs them round an IPv6 host.
  EXPECT_EQ(default_origins(options.addresses(ListenerKind::web)),
            (std::vector<std::string>{"http://[::1]:9000", "http://localhost:9000"}));
}

TEST(Options, TheInstanceTagAndTheMetricsAddress) {
  const ServerOptions defaults = std::get<ServerOptions>(parse({}));
  EXPECT_EQ(defaults.instance, "");  // the host name, resolved at start
  // There is no metrics address unless one is asked for.
  EXPECT_EQ(defaults.metrics, std::nullopt);
  const ServerOptions options =
      std::get<ServerOptions>(parse({"--instance", "web-2", "--metrics=[::1]:9100"}));
  EXPECT_EQ(options.instance, "web-2");
  // ASSERT stops the test here, because the next lines dereference the optional and doing so while
  // it is empty is undefined.
  ASSERT_TRUE(options.metrics.has_value());
  EXPECT_EQ(options.metrics->host, "::1");
  EXPECT_EQ(options.metrics->port, 9100);
}

TEST(Options, TheCapsPerAddressTheProxiesAndTheUser) {
  const ServerOptions defaults = std::get<ServerOptions>(parse({}));
  EXPECT_EQ(defaults.max_connections_per_address, 16);
  EXPECT_EQ(defaults.max_sessions_per_address, 4);
  EXPECT_EQ(defaults.max_applications_per_address_hour, 10);
  EXPECT_EQ(defaults.max_session_length, std::chrono::seconds(3600));
  // By default no proxy is trusted, although a header to read is already chosen.
  EXPECT_TRUE(defaults.trusted_proxies.empty());
  EXPECT_EQ(defaults.proxy_header, ProxyHeader::x_forwarded_for);
  EXPECT_EQ(defaults.user, "");
  const ServerOptions options = std::get<ServerOptions>(parse(
      {"--max-connections-per-address", "32", "--max-sessions-per-address=2",
       "--max-applications-per-address-hour", "3", "--max-session-length", "900", "--trust-proxy",
       "10.0.0.0/8", "--trust-proxy=::1", "--proxy-header", "Forwarded", "--user", "vornapp"}));
  EXPECT_EQ(options.max_connections_per_address, 32);
  EXPECT_EQ(options.max_sessions_per_address, 2);
  EXPECT_EQ(options.max_applications_per_address_hour, 3);
  EXPECT_EQ(options.max_session_length, std::chrono::seconds(900));
  // Repeating --trust-proxy adds a range, in the order given. A single address such as ::1 is
  // accepted as a range too.
  EXPECT_EQ(options.trusted_proxies, (std::vector<AddressRange>{*parse_address_range("10.0.0.0/8"),
                                                                *parse_address_range("::1")}));
  // The header's name is turned into an enum value, so only known names can be given; X-Real-IP is
  // refused further down.
  EXPECT_EQ(options.proxy_header, ProxyHeader::forwarded);
  EXPECT_EQ(options.user, "vornapp");
}

TEST(Options, EachListenerIsAnOptionAndNoneMeansTheWebPage) {
  const ServerOptions none = std::get<ServerOptions>(parse({}));
  // With no listener option at all the web page is served, and nothing else.
  EXPECT_TRUE(none.serves(ListenerKind::web));
  EXPECT_FALSE(none.serves(ListenerKind::telnet) || none.serves(ListenerKind::ssh));

  // Naming any listener takes the default away: with --telnet alone there is no web page.
  const ServerOptions telnet_alone = std::get<ServerOptions>(parse({"--telnet", "0.0.0.0:23"}));
  // and no --origin is needed for its wildcard address
  EXPECT_FALSE(telnet_alone.serves(ListenerKind::web));
  EXPECT_EQ(only(telnet_alone, ListenerKind::telnet).host, "0.0.0.0");
  EXPECT_EQ(only(telnet_alone, ListenerKind::telnet).port, 23);

  // The page's address equals the default one, yet it has to be written out here, since the other
  // two listeners would otherwise switch the page off.
  const ServerOptions all =
      std::get<ServerOptions>(parse({"--listen", "127.0.0.1:8080", "--telnet=127.0.0.1:2323",
                                     "--ssh", "[::1]:2222", "--state", "/var/lib/vornapp"}));
  EXPECT_TRUE(all.serves(ListenerKind::web));
  EXPECT_EQ(only(all, ListenerKind::telnet).port, 2323);
  EXPECT_EQ(only(all, ListenerKind::ssh).host, "::1");
  EXPECT_EQ(only(all, ListenerKind::ssh).port, 2222);
  EXPECT_EQ(all.state, "/var/lib/vornapp");
}

// Given again, a listener's option adds an address (IPv4 and IPv6 side by side) rather than
// replacing the one before; the page's default origins cover each of its addresses.
TEST(Options, EachAddressOfARepeatedListenerIsServed) {
  const ServerOptions options = std::get<ServerOptions>(
      parse({"--telnet", "127.0.0.1:2323", "--telnet=[::1]:2324", "--ssh", "127.0.0.1:2222",
             "--ssh", "[::1]:2222", "--listen", "127.0.0.1:8080", "--listen", "[::1]:8080",
             "--listen", "127.0.0.1:8080"}));
  EXPECT_EQ(options.addresses(ListenerKind::telnet),
            (std::vector<ListenAddress>{{"127.0.0.1", 2323}, {"::1", 2324}}));
  // Both ssh addresses use port 2222 and are kept, so two addresses count as the same only when
  // host and port both match.
  EXPECT_EQ(options.addresses(ListenerKind::ssh),
            (std::vector<ListenAddress>{{"127.0.0.1", 2222}, {"::1", 2222}}));
  // The same address twice is one listener.
  EXPECT_EQ(options.addresses(ListenerKind::web),
            (std::vector<ListenAddress>{{"127.0.0.1", 8080}, {"::1", 8080}}));
  EXPECT_EQ(default_origins(options.addresses(ListenerKind::web)),
            (std::vector<std::string>{"http://127.0.0.1:8080", "http://localhost:8080",
                                      "http://[::1]:8080"}));
  // A wildcard among the page's addresses still needs --origin.
  EXPECT_TRUE(std::holds_alternative<OptionsError>(
      parse({"--listen", "127.0.0.1:8080", "--listen", "[::]:8080"})));
}

TEST(Options, RefusesWhatItCannotUse) {
  // Each row is a command line of its own. Some sit just past a limit: port 65536 is one more than
  // 16 bits hold, and a /40 prefix is longer than IPv4's 32 bits. In rows with several options the
  // trouble may lie in the combination, as with a proxy protocol and no trusted proxy.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--listen", "8080"},
      {"--listen", "::1:8080"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "0.0.0.0:8080"},  // every address, and no origin given
      {"--max-sessions", "0"},
      {"--max-sessions", "ten"},
      {"--idle-timeout", "-5"},
      {"--origin", "apply.example.org"},
      {"--inbox"},
      {"--verbose"},
      {"--instance", "web1.example.org"},
      {"--instance", ""},
      {"--metrics", "9100"},
      {"--telnet", "2323"},
      {"--ssh", "127.0.0.1:99999"},
      {"--ssh", "127.0.0.1:2222", "--listen", "0.0.0.0:80"},  // the page's wildcard, no origin
      {"--max-connections-per-address", "0"},
      {"--max-sessions-per-address", "10001"},
      {"--max-applications-per-address-hour", "many"},
      {"--max-session-length", "0"},
      {"--trust-proxy", "proxy.lan"},
      {"--trust-proxy", "10.0.0.0/40"},
      {"--proxy-header", "X-Real-IP"},
      {"--user", ""},
      {"--proxy-protocol", "telnet", "--trust-proxy", "10.0.0.2", "--proxy-protocol", "smtp"},
      {"--proxy-protocol", "telnet,", "--trust-proxy", "10.0.0.2"},
      {"--proxy-protocol", "telnet,ssh"},  // no balancer trusted
      {"--host-key", ""},
      {"--host-key", "/etc/vornapp/"},
  };
  for (const auto& arguments : bad) {
    // Only the kind of result is checked, not the wording of the error. Printing arguments[0]
    // needs every row to have at least one argument.
    EXPECT_TRUE(std::holds_alternative<OptionsError>(parse(arguments))) << arguments[0];
  }
  // A wildcard address, refused above without an origin, is accepted once one is given.
  EXPECT_TRUE(std::holds_alternative<ServerOptions>(
      parse({"--listen", "0.0.0.0:80", "--origin", "https://apply.example.org"})));
  // Help is a result of its own, even when a valid option comes before it.
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--max-sessions", "5", "--help"})));
}

TEST(Options, TheListenersBehindATcpBalancer) {
  // The protocol is asked for before the proxy is trusted, so whether the two go together can be
  // judged only after the last argument has been read.
  const ParsedOptions parsed = parse(
      {"--proxy-protocol", "telnet,ssh", "--trust-proxy", "10.0.0.2", "--proxy-protocol=web"});
  ASSERT_TRUE(std::holds_alternative<ServerOptions>(parsed));
  // All three are on: the second use added web to telnet and ssh. Had it replaced them, only one
  // would be true.
  EXPECT_EQ(std::get<ServerOptions>(parsed).proxy_protocol, (std::array{true, true, true}));
  EXPECT_EQ(ServerOptions{}.proxy_protocol, (std::array{false, false, false}));
}

TEST(Options, HelpNamesEveryOption) {
  const std::string help = help_text();
  // This list is kept by hand, so a new option is checked only once it is added here.
  for (const char* option : {"--listen",
                             "--telnet",
                             "--ssh",
                             "--state",
                             "--program",
                             "--files",
                             "--inbox",
                             "--max-sessions",
                             "--idle-timeout",
                             "--origin",
                             "--instance",
                             "--metrics",
                             "--max-connections-per-address",
                             "--max-sessions-per-address",
                             "--max-applications-per-address-hour",
                             "--max-session-length",
                             "--trust-proxy",
                             "--proxy-header",
                             "--proxy-protocol",
                             "--host-key",
                             "--user",
                             "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Each default is shown as the options hold it, not written a second time.
  const ServerOptions defaults;
  // The expected text is built from the default itself, for example (default: 20), so changing the
  // default needs no change here.
  EXPECT_NE(help.find("(default: " + std::to_string(defaults.max_sessions) + ")"),
            std::string::npos);
  // count() gives the plain number of seconds, 600 by default.
  EXPECT_NE(help.find("(default: " + std::to_string(defaults.idle_timeout.count()) + ")"),
            std::string::npos);
  // Every line fits a terminal of 80 columns.
  std::size_t line_start = 0;
  while (line_start < help.size()) {
    // This relies on the help text ending with a newline, so that each line has an end to find.
    const std::size_t line_end = help.find('\n', line_start);
    // The newline is not counted, so a line of exactly 80 characters passes.
    EXPECT_LE(line_end - line_start, 80U) << help.substr(line_start, line_end - line_start);
    // Steps over the newline. After the last line this equals help.size(), which ends the loop.
    line_start = line_end + 1;
  }
}

}  // namespace
}  // namespace vornapp_server
