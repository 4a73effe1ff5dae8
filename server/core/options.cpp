#include "server/core/options.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "server/core/instance_tag.h"

namespace vornapp_server {

namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view text, Number least, Number most) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || value < least || value > most) return std::nullopt;
  return value;
}

bool is_wildcard(std::string_view host) {
  return host == "0.0.0.0" || host == "::";
}

bool is_loopback(std::string_view host) {
  return host.starts_with("127.") || host == "::1";
}

// Strings are appended to, not made by "literal" + string: GCC 12 at -O3 takes that for an
// overlapping copy (-Wrestrict, a false alarm).
std::string origin_host(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return std::string(host);
  std::string bracketed = "[";
  bracketed += host;
  bracketed += "]";
  return bracketed;
}

// "telnet,ssh": each a listener's name, at least one.
bool parse_proxy_listeners(std::string_view text, std::array<bool, LISTENERS.size()>& chosen) {
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    bool known = false;
    for (const ListenerTraits& listener : LISTENERS) {
      if (listener.name == name) {
        chosen[static_cast<std::size_t>(listener.kind)] = true;
        known = true;
      }
    }
    if (!known) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// One option that takes a value, and what it does with it.
struct ValueOption {
  std::string_view name;
  std::string_view value_name;
  std::string_view help;
  // The default as --help shows it, from the options' own defaults.
  std::string (*shown_default)(const ServerOptions& defaults);
  // False: the value is not acceptable.
  bool (*apply)(ServerOptions&, std::string_view);
};

std::string number_text(auto number) {
  return std::to_string(number);
}

constexpr ValueOption VALUE_OPTIONS[] = {
    {"--listen", "ADDRESS:PORT",
     "the web page's address (IPv6 as [::1]:8080; port 0: any free one); without any\n"
     "      of --listen, --telnet and --ssh the page is served here",
     [](const ServerOptions& defaults) {
       return defaults.listen.host + ":" + number_text(defaults.listen.port);
     },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<ListenAddress> listen = parse_listen_address(value);
       if (listen) options.listen = *listen;
       return listen.has_value();
     }},
    {"--telnet", "ADDRESS:PORT", "callers by telnet (a BBS terminal's way in) at this address",
     [](const ServerOptions&) -> std::string { return "none"; },
     [](ServerOptions& options, std::string_view value) {
       options.telnet = parse_listen_address(value);
       return options.telnet.has_value();
     }},
    {"--ssh", "ADDRESS:PORT", "callers by SSH at this address (no account needed)",
     [](const ServerOptions&) -> std::string { return "none"; },
     [](ServerOptions& options, std::string_view value) {
       options.ssh = parse_listen_address(value);
       return options.ssh.has_value();
     }},
    {"--state", "DIR", "where the SSH host key is kept (made at the first start)",
     [](const ServerOptions& defaults) { return defaults.state.string(); },
     [](ServerOptions& options, std::string_view value) {
       options.state = value;
       return !value.empty();
     }},
    {"--host-key", "FILE",
     "the SSH host key file (Ed25519, OpenSSH's format) that every server of a farm reads;\n"
     "      made there by the first where there is none, never replaced",
     [](const ServerOptions&) -> std::string { return "ssh_host_ed25519_key in --state"; },
     [](ServerOptions& options, std::string_view value) {
       options.host_key = value;
       return !value.empty() && !value.ends_with('/');
     }},
    {"--origin", "ORIGIN",
     "a page origin allowed to open sessions, as the browser names it (http://HOST:PORT);\n"
     "      may be given more than once",
     [](const ServerOptions&) -> std::string { return "the listen address's own"; },
     [](ServerOptions& options, std::string_view value) {
       const bool plausible = (value.starts_with("http://") || value.starts_with("https://")) &&
                              value.find('/', 8) == std::string_view::npos;
       if (plausible) options.origins.emplace_back(value);
       return plausible;
     }},
    {"--program", "PATH", "the program each visitor gets",
     [](const ServerOptions&) -> std::string { return "the vornapp beside this one"; },
     [](ServerOptions& options, std::string_view value) {
       options.program = value;
       return !value.empty();
     }},
    {"--assets", "DIR", "the page's files",
     [](const ServerOptions&) -> std::string {
       return "the asset folder installed beside this one";
     },
     [](ServerOptions& options, std::string_view value) {
       options.assets = value;
       return !value.empty();
     }},
    {"--files", "DIR", "where the operator's Vornrule.txt and members.ans are",
     [](const ServerOptions& defaults) { return defaults.files.string(); },
     [](ServerOptions& options, std::string_view value) {
       options.files = value;
       return !value.empty();
     }},
    {"--inbox", "DIR", "where finished applications are collected",
     [](const ServerOptions& defaults) { return defaults.inbox.string(); },
     [](ServerOptions& options, std::string_view value) {
       options.inbox = value;
       return !value.empty();
     }},
    {"--sessions", "DIR", "where each session's private directory is made",
     [](const ServerOptions&) -> std::string { return "$TMPDIR, else /tmp"; },
     [](ServerOptions& options, std::string_view value) {
       options.sessions = value;
       return !value.empty();
     }},
    {"--max-sessions", "N", "sessions at once (at most 10000)",
     [](const ServerOptions& defaults) { return number_text(defaults.max_sessions); },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<int> number = parse_number(value, 1, 10'000);
       if (number) options.max_sessions = *number;
       return number.has_value();
     }},
    {"--threads", "N", "event loops, one thread each, the sessions spread over them (at most 256)",
     [](const ServerOptions&) -> std::string { return "one per core"; },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<unsigned> number = parse_number(value, 1U, 256U);
       if (number) options.threads = *number;
       return number.has_value();
     }},
    {"--max-connections-per-address", "N",
     "connections open at once from one client address (at most 10000); a trusted\n"
     "      proxy's are not counted so",
     [](const ServerOptions& defaults) {
       return number_text(defaults.max_connections_per_address);
     },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<int> number = parse_number(value, 1, 10'000);
       if (number) options.max_connections_per_address = *number;
       return number.has_value();
     }},
    {"--max-sessions-per-address", "N", "sessions at once from one client address (at most 10000)",
     [](const ServerOptions& defaults) { return number_text(defaults.max_sessions_per_address); },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<int> number = parse_number(value, 1, 10'000);
       if (number) options.max_sessions_per_address = *number;
       return number.has_value();
     }},
    {"--max-applications-per-address-hour", "N",
     "applications accepted from one client address in an hour (at most 100000); past\n"
     "      it a session is refused at its start, and an application not accepted",
     [](const ServerOptions& defaults) {
       return number_text(defaults.max_applications_per_address_hour);
     },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<int> number = parse_number(value, 1, 100'000);
       if (number) options.max_applications_per_address_hour = *number;
       return number.has_value();
     }},
    {"--idle-timeout", "SECONDS", "a session with no input for this long is ended",
     [](const ServerOptions& defaults) { return number_text(defaults.idle_timeout.count()); },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<long> number = parse_number(value, 1L, 86'400L);
       if (number) options.idle_timeout = std::chrono::seconds(*number);
       return number.has_value();
     }},
    {"--max-session-length", "SECONDS", "a session is ended after this long, however busy",
     [](const ServerOptions& defaults) { return number_text(defaults.max_session_length.count()); },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<long> number = parse_number(value, 1L, 86'400L);
       if (number) options.max_session_length = std::chrono::seconds(*number);
       return number.has_value();
     }},
    {"--trust-proxy", "ADDRESS[/BITS]",
     "a proxy (or a network of them) whose --proxy-header names the web page's client;\n"
     "      may be given more than once; from any other address that header is ignored",
     [](const ServerOptions&) -> std::string { return "none"; },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<AddressRange> range = parse_address_range(value);
       if (range) options.trusted_proxies.push_back(*range);
       return range.has_value();
     }},
    {"--proxy-header", "NAME",
     "the header a trusted proxy names its client in: X-Forwarded-For or Forwarded",
     [](const ServerOptions& defaults) {
       return std::string(proxy_header_name(defaults.proxy_header));
     },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<ProxyHeader> header = parse_proxy_header(value);
       if (header) options.proxy_header = *header;
       return header.has_value();
     }},
    {"--proxy-protocol", "LISTENERS",
     "the listeners (telnet, ssh, web; comma-separated) behind a TCP balancer: from a\n"
     "      --trust-proxy address each connection must open with a PROXY header (version 1\n"
     "      or 2), which names its caller",
     [](const ServerOptions&) -> std::string { return "none"; },
     [](ServerOptions& options, std::string_view value) {
       return parse_proxy_listeners(value, options.proxy_protocol);
     }},
    {"--input-rate", "BYTES", "input bytes per second from one visitor",
     [](const ServerOptions& defaults) { return number_text(defaults.input_bytes_per_second); },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<std::size_t> number = parse_number<std::size_t>(value, 16, 1'000'000);
       if (number) options.input_bytes_per_second = *number;
       return number.has_value();
     }},
    {"--max-message", "BYTES", "the largest message a visitor may send",
     [](const ServerOptions& defaults) { return number_text(defaults.max_message_bytes); },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<std::size_t> number = parse_number<std::size_t>(value, 64, 1'000'000);
       if (number) options.max_message_bytes = *number;
       return number.has_value();
     }},
    {"--ping-interval", "SECONDS",
     "a WebSocket ping after this long without a message to the page, for proxies'\n"
     "      read timeouts (set theirs longer)",
     [](const ServerOptions& defaults) { return number_text(defaults.ping_interval.count()); },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<long> number = parse_number(value, 1L, 3'600L);
       if (number) options.ping_interval = std::chrono::seconds(*number);
       return number.has_value();
     }},
    {"--instance", "TAG",
     "this server's tag in inbox names and log lines: letters, digits, '-' and '_';\n"
     "      each server that shares an inbox or a sessions folder needs its own",
     [](const ServerOptions&) -> std::string { return "the host name"; },
     [](ServerOptions& options, std::string_view value) {
       const std::optional<std::string> tag = instance_tag(value);
       if (tag) options.instance = *tag;
       return tag.has_value();
     }},
    {"--user", "NAME",
     "when started as root: the unprivileged user (and its group) to run as once the\n"
     "      listeners are bound; started as root, the server needs it",
     [](const ServerOptions&) -> std::string { return "none"; },
     [](ServerOptions& options, std::string_view value) {
       options.user = value;
       return !value.empty();
     }},
    {"--metrics", "ADDRESS:PORT",
     "where to answer /metrics (Prometheus text) and /healthz, apart from the page",
     [](const ServerOptions&) -> std::string { return "none"; },
     [](ServerOptions& options, std::string_view value) {
       options.metrics = parse_listen_address(value);
       return options.metrics.has_value();
     }},
};

}  // namespace

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with("[")) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
  }
  const std::optional<std::uint16_t> number = parse_number<std::uint16_t>(port, 0, 65535);
  if (host.empty() || !number) return std::nullopt;
  return ListenAddress{std::string(host), *number};
}

std::vector<std::string> default_origins(const ListenAddress& listen) {
  std::string port = ":";
  port += std::to_string(listen.port);
  std::string own = "http://";
  own += origin_host(listen.host);
  own += port;
  std::vector<std::string> origins = {own};
  if (is_loopback(listen.host)) origins.push_back(std::string("http://localhost") + port);
  return origins;
}

ParsedOptions parse_options(const std::vector<std::string_view>& arguments) {
  ServerOptions options;
  bool listen_given = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (argument == "--help" || argument == "-h") return ShowHelp{};
    std::string_view name = argument;
    std::optional<std::string_view> value;
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : VALUE_OPTIONS) {
      if (candidate.name == name) option = &candidate;
    }
    if (!option) return OptionsError{"unknown option " + std::string(argument)};
    listen_given = listen_given || option->name == "--listen";
    if (!value) {
      if (++at == arguments.size()) {
        return OptionsError{std::string(name) + " needs " + std::string(option->value_name)};
      }
      value = arguments[at];
    }
    if (!option->apply(options, *value)) {
      return OptionsError{"bad value for " + std::string(name) + ": " + std::string(*value)};
    }
  }
  options.web = listen_given || (!options.telnet && !options.ssh);
  if (std::ranges::find(options.proxy_protocol, true) != options.proxy_protocol.end() &&
      options.trusted_proxies.empty()) {
    return OptionsError{"--proxy-protocol needs --trust-proxy (the balancers' addresses)"};
  }
  if (options.web && options.origins.empty() && is_wildcard(options.listen.host)) {
    return OptionsError{"listening on every address needs --origin (the page's address)"};
  }
  return options;
}

std::string help_text() {
  std::string text =
      "Usage: vornapp-server [OPTION]...\n"
      "Offers the VORNAPP membership application to callers on a web page, by telnet and\n"
      "by SSH, each in a session of their own, and collects every finished application in\n"
      "the inbox.\n\n";
  const ServerOptions defaults;
  for (const ValueOption& option : VALUE_OPTIONS) {
    text += "  ";
    text += option.name;
    text += " ";
    text += option.value_name;
    text += "\n      ";
    text += option.help;
    text += " (default: " + option.shown_default(defaults) + ")\n";
  }
  text += "  --help\n      show this text\n";
  return text;
}

}  // namespace vornapp_server
