/*
 * Turns the command line into ServerOptions, a request for help or an error message. parse_options
 * splits each argument into a name and a value, looks the name up in LISTENERS and then in
 * VALUE_OPTIONS, and has the value checked and stored as that row says. Rules that join several
 * options are checked after the last argument, so these may come in either order. help_text walks
 * the same two tables, so a new row in VALUE_OPTIONS is both parsed and shown.
 */
#include "server/core/options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <type_traits>

#include "server/core/instance_tag.h"

namespace vornapp_server {

namespace {

// The whole text must be the number: "80x" stops before its end and is refused, as are an empty
// text, a leading space or '+', and a value too large for Number, for which from_chars reports an
// error. Both bounds are allowed values.
template <typename Number>
std::optional<Number> parse_number(std::string_view text, Number least, Number most) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || value < least || value > most) return std::nullopt;
  return value;
}

// The hosts that stand for every local address. The address a visitor's browser would show cannot
// be derived from them, so parse_options asks for --origin instead.
bool is_wildcard(std::string_view host) {
  return host == "0.0.0.0" || host == "::";
}

// For these hosts default_origins adds a localhost origin as well.
bool is_loopback(std::string_view host) {
  return host.starts_with("127.") || host == "::1";
}

// Strings are appended to, not made by "literal" + string: GCC 12 at -O3 takes that for an
// overlapping copy (-Wrestrict, a false alarm).
std::string origin_host(std::string_view host) {
  // parse_listen_address strips an IPv6 host's brackets and lets no other host hold a colon, so a
  // colon here means IPv6 and the brackets go back on: "::1" becomes "[::1]".
  if (host.find(':') == std::string_view::npos) return std::string(host);
  std::string bracketed = "[";
  bracketed += host;
  bracketed += "]";
  return bracketed;
}

// The bounds of a number an option takes, which both its check and its help line read.
struct Bounds {
  // Both ends are allowed. set_number casts to the field's type with no further check, so a row's
  // bounds must fit that type.
  long long least = 0;
  long long most = 0;
};

// "telnet,ssh": each a listener's name, at least one.
bool parse_proxy_listeners(std::string_view text, std::array<bool, LISTENERS.size()>& chosen) {
  // Each turn takes the text up to the next comma, or all that is left when there is none:
  // "telnet,ssh" gives "telnet", then "ssh". Flags set before an unknown name stay set, which does
  // no harm, since parse_options then returns an error instead of the options.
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
  // Written with its dashes, since value_option compares it whole with what was typed.
  std::string_view name;
  // The word for the value in the help, and in the error when the value is missing.
  std::string_view value_name;
  std::string_view help;
  // The default as --help shows it, from the options' own defaults.
  std::string (*shown_default)(const ServerOptions& defaults);
  // False: the value is not acceptable.
  bool (*apply)(ServerOptions&, std::string_view, const ValueOption&);
  // A number's: the help says them ("; 1 to 10000").
  std::optional<Bounds> bounds;
};

// Tells the fields in seconds from the plain numbers: a chrono duration has a member type `rep`,
// an int or a size_t has none.
template <typename Field>
concept Duration = requires {
  typename Field::rep;
};

// A number within the option's bounds, into the option's field.
template <auto member>
bool set_number(ServerOptions& options, std::string_view value, const ValueOption& option) {
  auto& field = options.*member;
  using Field = std::remove_reference_t<decltype(field)>;
  // The bounds are read without asking whether there are any, so each row that uses set_number
  // must give them.
  const std::optional<long long> number =
      parse_number(value, option.bounds->least, option.bounds->most);
  if (!number) return false;
  if constexpr (Duration<Field>) {
    // The number counts the field's own unit, so for a field in seconds "600" is ten minutes.
    field = Field(static_cast<typename Field::rep>(*number));
  } else {
    field = static_cast<Field>(*number);
  }
  return true;
}

// Gives the bare count for a duration, so idle_timeout shows as "600"; the unit comes from the
// row's value name, SECONDS.
template <auto member>
std::string number_default(const ServerOptions& defaults) {
  const auto& field = defaults.*member;
  if constexpr (Duration<std::remove_cvref_t<decltype(field)>>) {
    return std::to_string(field.count());
  } else {
    return std::to_string(field);
  }
}

// The field is assigned before the check, so "--state=" empties it and then returns false;
// parse_options gives up on that, and the emptied field goes nowhere.
template <auto member>
bool set_path(ServerOptions& options, std::string_view value, const ValueOption&) {
  options.*member = value;
  return !value.empty();
}

// For paths that have a real default. Where the field starts empty and is worked out later, the
// row describes the default in words instead.
template <auto member>
std::string path_default(const ServerOptions& defaults) {
  return (defaults.*member).string();
}

// Gives the table's lambdas the return type std::string. With a bare literal they would return a
// const char* and not convert to the shown_default pointer.
std::string shown(std::string_view text) {
  return std::string(text);
}

// The rows stand in the order --help shows them. The functions are plain pointers, so a lambda
// here cannot capture anything; what it needs comes in as arguments. The last member is empty for
// a value that is not a number. An option given twice keeps its last value, except where the row
// adds to a list or sets flags.
constexpr ValueOption VALUE_OPTIONS[] = {
    {"--state",
     "DIR",
     "where the SSH host key is kept (made at the first start)",
     path_default<&ServerOptions::state>,
     set_path<&ServerOptions::state>,
     {}},
    {"--host-key",
     "FILE",
     "the SSH host key file (Ed25519, OpenSSH's format) that every server of a farm reads; "
     "made there by the first where there is none, never replaced",
     [](const ServerOptions&) { return shown("ssh_host_ed25519_key in --state"); },
     [](ServerOptions& options, std::string_view value, const ValueOption&) {
       // A value that ends in a slash names a folder, and this option needs the file itself.
       options.host_key = value;
       return !value.empty() && !value.ends_with('/');
     },
     {}},
    {"--origin",
     "ORIGIN",
     "a page origin allowed to open sessions, as the browser names it (http://HOST:PORT); "
     "may be given more than once",
     [](const ServerOptions&) { return shown("each web address's own"); },
     [](ServerOptions& options, std::string_view value, const ValueOption&) {
       const bool plausible = (value.starts_with("http://") || value.starts_with("https://")) &&
                              value.find('/', 8) == std::string_view::npos;
       if (plausible) options.origins.emplace_back(value);
       return plausible;
     },
     {}},
    {"--program",
     "PATH",
     "the program each caller gets",
     [](const ServerOptions&) { return shown("the vornapp beside this one"); },
     set_path<&ServerOptions::program>,
     {}},
    {"--assets",
     "DIR",
     "the page's files",
     [](const ServerOptions&) { return shown("the asset folder installed beside this one"); },
     set_path<&ServerOptions::assets>,
     {}},
    {"--files",
     "DIR",
     "where the operator's Vornrule.txt and members.ans are",
     path_default<&ServerOptions::files>,
     set_path<&ServerOptions::files>,
     {}},
    {"--inbox",
     "DIR",
     "where finished applications are collected (made if missing)",
     path_default<&ServerOptions::inbox>,
     set_path<&ServerOptions::inbox>,
     {}},
    {"--sessions",
     "DIR",
     "where each session's private directory is made (made if missing)",
     [](const ServerOptions&) { return shown("$TMPDIR, else /tmp"); },
     set_path<&ServerOptions::sessions>,
     {}},
    {"--max-sessions", "N", "sessions at once, every listener's together",
     number_default<&ServerOptions::max_sessions>, set_number<&ServerOptions::max_sessions>,
     Bounds{1, 10'000}},
    {"--threads", "N", "event loops, one thread each, the sessions spread over them",
     [](const ServerOptions&) { return shown("one per core"); },
     set_number<&ServerOptions::threads>, Bounds{1, 256}},
    {"--max-connections-per-address", "N",
     "connections open at once from one client address; a trusted proxy's are not counted so",
     number_default<&ServerOptions::max_connections_per_address>,
     set_number<&ServerOptions::max_connections_per_address>, Bounds{1, 10'000}},
    {"--max-sessions-per-address", "N", "sessions at once from one client address",
     number_default<&ServerOptions::max_sessions_per_address>,
     set_number<&ServerOptions::max_sessions_per_address>, Bounds{1, 10'000}},
    {"--max-applications-per-address-hour", "N",
     "applications accepted from one client address in an hour; past it a session is refused "
     "at its start, and an application not accepted",
     number_default<&ServerOptions::max_applications_per_address_hour>,
     set_number<&ServerOptions::max_applications_per_address_hour>, Bounds{1, 100'000}},
    {"--idle-timeout", "SECONDS", "a session with no input for this long is ended",
     number_default<&ServerOptions::idle_timeout>, set_number<&ServerOptions::idle_timeout>,
     Bounds{1, 86'400}},
    {"--max-session-length", "SECONDS", "a session is ended after this long, however busy",
     number_default<&ServerOptions::max_session_length>,
     set_number<&ServerOptions::max_session_length>, Bounds{1, 86'400}},
    {"--trust-proxy",
     "ADDRESS[/BITS]",
     "a proxy (or a network of them) whose --proxy-header names the web page's client; may be "
     "given more than once; from any other address that header is ignored",
     [](const ServerOptions&) { return shown("none"); },
     [](ServerOptions& options, std::string_view value, const ValueOption&) {
       // Each use adds a range; one that does not parse adds nothing and ends the parsing.
       const std::optional<AddressRange> range = parse_address_range(value);
       if (range) options.trusted_proxies.push_back(*range);
       return range.has_value();
     },
     {}},
    {"--proxy-header",
     "NAME",
     "the header a trusted proxy names its client in: X-Forwarded-For or Forwarded",
     [](const ServerOptions& defaults) { return shown(proxy_header_name(defaults.proxy_header)); },
     [](ServerOptions& options, std::string_view value, const ValueOption&) {
       const std::optional<ProxyHeader> header = parse_proxy_header(value);
       if (header) options.proxy_header = *header;
       return header.has_value();
     },
     {}},
    {"--proxy-protocol",
     "LISTENERS",
     "the listeners (telnet, ssh, web; comma-separated) behind a TCP balancer: from a "
     "--trust-proxy address each connection must open with a PROXY header (version 1 or 2), "
     "which names its caller",
     [](const ServerOptions&) { return shown("none"); },
     [](ServerOptions& options, std::string_view value, const ValueOption&) {
       // The flags of several uses add up. That a trusted proxy is given too is checked only at
       // the end of parse_options, as --trust-proxy may come later.
       return parse_proxy_listeners(value, options.proxy_protocol);
     },
     {}},
    {"--input-rate", "BYTES", "input bytes per second from one caller",
     number_default<&ServerOptions::input_bytes_per_second>,
     set_number<&ServerOptions::input_bytes_per_second>, Bounds{16, 1'000'000}},
    {"--max-message", "BYTES", "the largest WebSocket message a page may send",
     number_default<&ServerOptions::max_message_bytes>,
     set_number<&ServerOptions::max_message_bytes>, Bounds{64, 1'000'000}},
    {"--ping-interval", "SECONDS",
     "a WebSocket ping after this long without a message to the page, for proxies' read "
     "timeouts (set theirs longer)",
     number_default<&ServerOptions::ping_interval>, set_number<&ServerOptions::ping_interval>,
     Bounds{1, 3'600}},
    {"--instance",
     "TAG",
     "this server's tag in inbox names and log lines: letters, digits, '-' and '_'; each "
     "server that shares an inbox or a sessions folder needs its own",
     [](const ServerOptions&) { return shown("the host name"); },
     [](ServerOptions& options, std::string_view value, const ValueOption&) {
       // What is stored is the tag instance_tag returns, not the value as typed.
       const std::optional<std::string> tag = instance_tag(value);
       if (tag) options.instance = *tag;
       return tag.has_value();
     },
     {}},
    {"--user",
     "NAME",
     "when started as root: the unprivileged user (and its group) to run as once the "
     "listeners are bound; started as root, the server needs it",
     [](const ServerOptions&) { return shown("none"); },
     [](ServerOptions& options, std::string_view value, const ValueOption&) {
       // Only an empty name is refused here; whether the user exists is found out by
       // user_to_run_as.
       options.user = value;
       return !value.empty();
     },
     {}},
    {"--metrics",
     "ADDRESS:PORT",
     "where to answer /metrics (Prometheus text) and /healthz, apart from the page",
     [](const ServerOptions&) { return shown("none"); },
     [](ServerOptions& options, std::string_view value, const ValueOption&) {
       // Takes the same form as the listeners' addresses, but only one: a second --metrics
       // replaces the first.
       options.metrics = parse_listen_address(value);
       return options.metrics.has_value();
     },
     {}},
};

// The listener whose option `name` is, if any.
const ListenerTraits* listener_option(std::string_view name) {
  // Names must match in full; a shortened option is unknown.
  for (const ListenerTraits& listener : LISTENERS) {
    if (listener.option == name) return &listener;
  }
  return nullptr;
}

// The pointer leads into the constant table, so it stays valid for the whole run.
const ValueOption* value_option(std::string_view name) {
  for (const ValueOption& option : VALUE_OPTIONS) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// The listeners' options, as one phrase: "--listen, --telnet or --ssh".
std::string listener_options() {
  std::string text;
  for (std::size_t at = 0; at < LISTENERS.size(); ++at) {
    if (at > 0) text += at + 1 == LISTENERS.size() ? " or " : ", ";
    text += LISTENERS[at].option;
  }
  return text;
}

// One option's entry: its name and value, then its help broken into lines of at most
// HELP_WIDTH columns beneath it.
constexpr std::size_t HELP_WIDTH = 80;
// Deeper than the two spaces before an option's name, so that the names stand out.
constexpr std::string_view HELP_INDENT = "      ";

void add_help(std::string& text, std::string_view name, std::string_view value_name,
              std::string_view help) {
  text += "  ";
  text += name;
  if (!value_name.empty()) {
    text += " ";
    text += value_name;
  }
  std::size_t column = HELP_WIDTH;  // a new line first
  // A word goes on the line if it and the space before it end by column 80: at column 70 a word of
  // 9 letters fits (70 + 1 + 9) and one of 10 starts a new line. A word is never cut, so one
  // longer than the line runs over it.
  while (!help.empty()) {
    const std::size_t space = help.find(' ');
    const std::string_view word = help.substr(0, space);
    // After the last word nothing is left, which ends the loop; substr(space + 1) would start
    // again from the front, as npos + 1 is 0.
    help = space == std::string_view::npos ? std::string_view{} : help.substr(space + 1);
    if (column + 1 + word.size() > HELP_WIDTH) {
      text += "\n";
      text += HELP_INDENT;
      column = HELP_INDENT.size();
    } else {
      text += " ";
      ++column;
    }
    text += word;
    column += word.size();
  }
  text += "\n";
}

}  // namespace

// Splits the text without resolving the host, so a host that does not exist is found out only when
// it is used.
std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with("[")) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    // In "[::1]:8080" the "]:" is at 4, so the host is the 3 characters from 1 and the port starts
    // at 6.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // Without brackets "::1:8080" could be an address and a port or one longer address, so it is
    // refused.
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
  }
  // Port 0 is allowed: binding to it lets the system pick a free port. A number over 65535 does
  // not fit the type and already fails in from_chars.
  const std::optional<std::uint16_t> number = parse_number<std::uint16_t>(port, 0, 65535);
  if (host.empty() || !number) return std::nullopt;
  return ListenAddress{std::string(host), *number};
}

// The port goes into the origin as it stands, so for port 0 this must be given the address as
// bound, with the port the system picked.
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

std::vector<std::string> default_origins(const std::vector<ListenAddress>& listens) {
  std::vector<std::string> origins;
  for (const ListenAddress& listen : listens) {
    for (std::string& origin : default_origins(listen)) {
      if (std::ranges::find(origins, origin) == origins.end()) origins.push_back(std::move(origin));
    }
  }
  return origins;
}

// Stops at the first argument that is wrong, so the error names that one, and options filled
// halfway are never returned.
ParsedOptions parse_options(const std::vector<std::string_view>& arguments) {
  ServerOptions options;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    // Help is shown even if a later argument is wrong, but an error before it comes first.
    if (argument == "--help" || argument == "-h") return ShowHelp{};
    std::string_view name = argument;
    std::optional<std::string_view> value;
    // Splits at the first '=', so a value may hold more of them: "--files=a=b" gives "a=b".
    // "--files=" has an empty value, which is not the same as none and does not take the next
    // argument.
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const ListenerTraits* listener = listener_option(name);
    // From here on exactly one of the two pointers is set once the check below has passed; the
    // branches further down rely on it.
    const ValueOption* option = listener ? nullptr : value_option(name);
    if (!listener && !option) return OptionsError{"unknown option " + std::string(argument)};
    if (!value) {
      // Moving on here also keeps the loop from reading the value as an option. The next argument
      // is taken whatever it looks like, so "--state --help" sets the folder's name to "--help".
      if (++at == arguments.size()) {
        const std::string_view value_name = listener ? "ADDRESS:PORT" : option->value_name;
        return OptionsError{std::string(name) + " needs " + std::string(value_name)};
      }
      value = arguments[at];
    }
    bool taken = false;
    if (listener) {
      const std::optional<ListenAddress> address = parse_listen_address(*value);
      std::vector<ListenAddress>& addresses =
          options.listeners[static_cast<std::size_t>(listener->kind)];
      // The same address twice is one listener; it would otherwise fail to bind.
      if (address && std::ranges::find(addresses, *address) == addresses.end()) {
        addresses.push_back(*address);
      }
      // A repeated address counts as taken, though it was not added again.
      taken = address.has_value();
    } else {
      taken = option->apply(options, *value, *option);
    }
    if (!taken)
      return OptionsError{"bad value for " + std::string(name) + ": " + std::string(*value)};
  }
  // The defaults come in only when no listener was given at all, so --ssh alone does not also open
  // the web page.
  if (std::ranges::none_of(options.listeners, [](const auto& list) { return !list.empty(); })) {
    for (const ListenerTraits& listener : LISTENERS) {
      if (listener.default_address.empty()) continue;
      // Read without a check, so each default_address in LISTENERS must be empty or one that
      // parse_listen_address accepts.
      options.listeners[static_cast<std::size_t>(listener.kind)].push_back(
          *parse_listen_address(listener.default_address));
    }
  }
  // The PROXY header is expected only from trusted addresses, so with none of them the option
  // could have no effect.
  if (std::ranges::find(options.proxy_protocol, true) != options.proxy_protocol.end() &&
      options.trusted_proxies.empty()) {
    return OptionsError{"--proxy-protocol needs --trust-proxy (the balancers' addresses)"};
  }
  // Must follow the defaults above, so that a default web address is checked too. Only the web
  // listener counts, as telnet and SSH callers have no origin.
  if (options.origins.empty() &&
      std::ranges::any_of(options.addresses(ListenerKind::web),
                          [](const ListenAddress& listen) { return is_wildcard(listen.host); })) {
    return OptionsError{"listening on every address needs --origin (the page's address)"};
  }
  return options;
}

std::string help_text() {
  std::string text =
      "Usage: vornapp-server [OPTION]...\n"
      "Offers the VORNAPP membership application to callers on a web page, by telnet\n"
      "and by SSH, each in a session of their own, and collects every finished\n"
      "application in the inbox.\n\n";
  for (const ListenerTraits& listener : LISTENERS) {
    std::string help(listener.option_help);
    help += "; given again, each address is served (default: ";
    if (listener.default_address.empty()) {
      help += "none";
    } else {
      help += listener.default_address;
      // Says in words the rule by which parse_options fills in the defaults; the two must change
      // together.
      help += " when no " + listener_options() + " is given";
    }
    help += ")";
    add_help(text, listener.option, "ADDRESS:PORT", help);
  }
  // Untouched options, so the help shows the defaults the server really starts from.
  const ServerOptions defaults;
  for (const ValueOption& option : VALUE_OPTIONS) {
    std::string help(option.help);
    // The same bounds set_number checks, so the help cannot differ from what is accepted.
    if (option.bounds) {
      help += "; " + std::to_string(option.bounds->least);
      help += " to " + std::to_string(option.bounds->most);
    }
    help += " (default: " + option.shown_default(defaults) + ")";
    add_help(text, option.name, option.value_name, help);
  }
  // Not a row of the table, because parse_options answers it before any lookup and it takes no
  // value.
  add_help(text, "--help", "", "show this text");
  return text;
}

}  // namespace vornapp_server
