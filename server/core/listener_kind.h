#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vornapp_server {

// The ways a caller arrives, each a listener of its own.
enum class ListenerKind : std::uint8_t { web, telnet, ssh };

// What the server says, counts and takes from the command line of each way in: one row a
// listener, in the order of ListenerKind (the static_asserts below hold the two together).
// The option, its help, the binding (bind_listeners), the metrics' label and the log's words
// all come from the row; the way in's class is the row of WAYS_IN in server/server.cpp.
struct ListenerTraits {
  ListenerKind kind;
  // The listener's name: its label in the metrics, and the word that leads every log line
  // about one of its sessions ("telnet session 4 start").
  std::string_view name;
  // The option that names an address to listen on (given again, each is served), and its
  // help line.
  std::string_view option;
  std::string_view option_help;
  // Where it listens when no listener's option is given at all; empty: nowhere.
  std::string_view default_address;
  // Whether its connections may come through a trusted proxy, whose header names the
  // client (--trust-proxy): only HTTP has such a header.
  bool behind_proxy;
  // The log's words for one of its connections and one of its sessions, as refused.
  std::string_view connection_words;
  std::string_view session_words;
  // The log's line once it listens, before the address.
  std::string_view listening_words;
  // The descriptors one connection holds: an SSH connection's socket is libssh's, and the
  // server waits on a duplicate of it.
  std::size_t descriptors;
};

// The web page's words keep the form they have always had ("refused a session",
// "listening on"); the others name their kind.
inline constexpr std::array<ListenerTraits, 3> LISTENERS = {{
    {ListenerKind::web, "web", "--listen",
     "the web page's address (IPv6 as [::1]:8080; port 0: any free one)", "127.0.0.1:8080", true,
     "a web connection", "a session", "listening on ", 1},
    {ListenerKind::telnet, "telnet", "--telnet",
     "callers by telnet (a BBS terminal's way in) at this address", "", false,
     "a telnet connection", "a telnet session", "listening for telnet on ", 1},
    {ListenerKind::ssh, "ssh", "--ssh", "callers by SSH at this address (no account needed)", "",
     false, "an ssh connection", "an ssh session", "listening for SSH on ", 2},
}};

constexpr bool listeners_in_order() {
  for (std::size_t at = 0; at < LISTENERS.size(); ++at) {
    if (static_cast<std::size_t>(LISTENERS[at].kind) != at) return false;
  }
  return true;
}
static_assert(listeners_in_order(), "LISTENERS must follow the order of ListenerKind");
static_assert(static_cast<std::size_t>(ListenerKind::ssh) + 1 == LISTENERS.size(),
              "every ListenerKind needs its row in LISTENERS");

constexpr const ListenerTraits& traits_of(ListenerKind kind) {
  return LISTENERS[static_cast<std::size_t>(kind)];
}

constexpr std::string_view listener_name(ListenerKind kind) {
  return traits_of(kind).name;
}

}  // namespace vornapp_server
