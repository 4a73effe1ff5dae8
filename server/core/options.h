#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/core/client_address.h"
#include "server/core/listener_kind.h"

namespace vornapp_server {

// Where the server listens: an IPv4 or IPv6 address (IPv6 in brackets) and a port.
struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const ListenAddress&) const = default;
};

// Everything the operator can set from the command line, with the safe defaults.
struct ServerOptions {
  // The addresses each way in listens on, in the order of ListenerKind: every --listen,
  // --telnet and --ssh given (LISTENERS' options), each served. With none given at all the
  // page is served at its default address (LISTENERS' default_address), as it always has
  // been; --telnet or --ssh alone serve only their own. A way in with no address is off.
  std::array<std::vector<ListenAddress>, LISTENERS.size()> listeners;
  const std::vector<ListenAddress>& addresses(ListenerKind kind) const {
    return listeners[static_cast<std::size_t>(kind)];
  }
  bool serves(ListenerKind kind) const { return !addresses(kind).empty(); }
  std::filesystem::path state = "state";  // the SSH host key (made if missing, mode 0700)
  // One SSH host key file that several servers share (--host-key); empty: the one in state.
  std::filesystem::path host_key;
  // Empty: the browser origins of every web address once it is bound (http://HOST:PORT,
  // and http://localhost:PORT when it listens on loopback).
  std::vector<std::string> origins;
  std::filesystem::path program;          // empty: the vornapp beside this executable
  std::filesystem::path assets;           // empty: the asset folder beside this executable
  std::filesystem::path files = ".";      // where Vornrule.txt and members.ans are
  std::filesystem::path inbox = "inbox";  // where finished applications are collected
  std::filesystem::path sessions;         // empty: $TMPDIR, else /tmp
  int max_sessions = 20;
  // Event loops, one thread each, that the sessions are spread over; 0: one per core.
  unsigned threads = 0;
  // What one client address may hold: a browser opens up to six connections to a server,
  // and one for each session; a household or an office may share one address.
  int max_connections_per_address = 16;
  int max_sessions_per_address = 4;
  int max_applications_per_address_hour = 10;
  std::chrono::seconds idle_timeout{600};
  // A session ends after this long however busy its caller is, so that a place is never
  // held for ever; a form takes minutes.
  std::chrono::seconds max_session_length{3600};
  // The proxies whose header names the web page's client (--trust-proxy), and that header.
  std::vector<AddressRange> trusted_proxies;
  ProxyHeader proxy_header = ProxyHeader::x_forwarded_for;
  // The listeners behind a TCP balancer (--proxy-protocol), by ListenerKind: each of their
  // connections from a trusted proxy opens with the PROXY protocol's header.
  std::array<bool, LISTENERS.size()> proxy_protocol{};
  // The unprivileged user to run as when started as root (--user); empty: none.
  std::string user;
  std::size_t input_bytes_per_second = 2048;
  std::size_t max_message_bytes = 4096;
  // A web session that has sent nothing for this long is sent a WebSocket ping, so that a
  // proxy's read timeout never cuts a quiet visitor off; no answer is needed.
  std::chrono::seconds ping_interval{25};
  // The tag in inbox names and log lines; empty: the host name (host_instance_tag).
  std::string instance;
  // Where /metrics and /healthz are answered, apart from the visitors; none: nowhere.
  std::optional<ListenAddress> metrics;
};

// The largest terminal a page may ask for.
inline constexpr int MAX_COLUMNS = 200;
inline constexpr int MAX_ROWS = 100;

struct ShowHelp {};
struct OptionsError {
  std::string message;
};
using ParsedOptions = std::variant<ServerOptions, ShowHelp, OptionsError>;

// The options from the command line (without the program's name).
ParsedOptions parse_options(const std::vector<std::string_view>& arguments);

// "--listen" and the origins a browser shows for it; for several, each one's, once.
std::optional<ListenAddress> parse_listen_address(std::string_view text);
std::vector<std::string> default_origins(const ListenAddress& listen);
std::vector<std::string> default_origins(const std::vector<ListenAddress>& listens);

// The text of --help.
std::string help_text();

}  // namespace vornapp_server
