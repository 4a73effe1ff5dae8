#pragma once

#include <string_view>

namespace vornapp_web {

// The ways a caller arrives, each a listener of its own; every log line about a session
// starts with its listener's name.
enum class ListenerKind { web, telnet, ssh };

constexpr std::string_view listener_name(ListenerKind kind) {
  switch (kind) {
    case ListenerKind::web:
      return "web";
    case ListenerKind::telnet:
      return "telnet";
    case ListenerKind::ssh:
      return "ssh";
  }
  return "?";
}

}  // namespace vornapp_web
