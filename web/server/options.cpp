/*
 * Turns the server's command line into ServerOptions, a request for help or an error message. One
 * table of options drives both the parsing and the help text, each row carrying the function that
 * checks a value and stores it. parse_options walks the arguments, looks each name up in the table
 * and stops at the first one it cannot accept. The rule that spans two options, a wildcard address
 * needing an origin, is checked only after the walk. default_origins is separate, since the server
 * calls it once it knows the port it really listens on.
 */
#include "server/options.h"

#include <charconv>
#include <limits>

namespace vornapp_web {

namespace {

// The whole text must be the number: "80x" stops early and is refused, empty text is an error of
// from_chars, and so is a value too large for Number, such as 65536 for a 16-bit port. Both bounds
// are inclusive.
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

// A colon in the host means IPv6, which a URL writes in brackets: ::1 becomes [::1], so that its
// own colons are not taken for the port's.
std::string origin_host(std::string_view host) {
  return host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]"
                                                  : std::string(host);
}

// One option that takes a value, and what it does with it.
struct ValueOption {
  std::string_view name;
  std::string_view value_name;
  std::string_view help;
  // False: the value is not acceptable.
  bool (*apply)(ServerOptions&, std::string_view);
};

// The rows' order is the order of the help. The lambdas capture nothing, so each converts to the
// plain function pointer in apply.
constexpr ValueOption VALUE_OPTIONS[] = {
    {"--listen", "ADDRESS:PORT",
     "where to listen (default 127.0.0.1:8080; IPv6 as [::1]:8080; port 0: any free one)",
     [](ServerOptions& options, std::string_view value) {
       const std::optional<ListenAddress> listen = parse_listen_address(value);
       if (listen) options.listen = *listen;
       return listen.has_value();
     }},
    {"--origin", "ORIGIN",
     "a page origin allowed to open sessions, as the browser names it (http://HOST:PORT);\n"
     "      may be given more than once (default: the listen address's own)",
     [](ServerOptions& options, std::string_view value) {
       const bool plausible = (value.starts_with("http://") || value.starts_with("https://")) &&
                              value.find('/', 8) == std::string_view::npos;
       if (plausible) options.origins.emplace_back(value);
       return plausible;
     }},
    {"--program", "PATH", "the program each visitor gets (default: the vornapp beside this one)",
     [](ServerOptions& options, std::string_view value) {
       // Stored before the check, but a false return makes parse_options drop the options
       // altogether.
       options.program = value;
       return !value.empty();
     }},
    {"--assets", "DIR", "the page's files (default: the asset folder installed beside this one)",
     [](ServerOptions& options, std::string_view value) {
       options.assets = value;
       return !value.empty();
     }},
    {"--files", "DIR", "where the operator's Vornrule.txt and members.ans are (default: .)",
     [](ServerOptions& options, std::string_view value) {
       options.files = value;
       return !value.empty();
     }},
    {"--inbox", "DIR", "where finished applications are collected (default: ./inbox)",
     [](ServerOptions& options, std::string_view value) {
       options.inbox = value;
       return !value.empty();
     }},
    {"--sessions", "DIR",
     "where each session's private directory is made (default: $TMPDIR, else /tmp)",
     [](ServerOptions& options, std::string_view value) {
       options.sessions = value;
       return !value.empty();
     }},
    {"--max-sessions", "N", "sessions at once (default 20, at most 1000)",
     [](ServerOptions& options, std::string_view value) {
       const std::optional<int> number = parse_number(value, 1, 1000);
       if (number) options.max_sessions = *number;
       return number.has_value();
     }},
    {"--idle-timeout", "SECONDS", "a session with no input for this long is ended (default 600)",
     [](ServerOptions& options, std::string_view value) {
       const std::optional<long> number = parse_number(value, 1L, 86'400L);
       if (number) options.idle_timeout = std::chrono::seconds(*number);
       return number.has_value();
     }},
    {"--input-rate", "BYTES", "input bytes per second from one visitor (default 2048)",
     [](ServerOptions& options, std::string_view value) {
       // The type is named because the bounds are int literals, from which Number would be deduced
       // as int.
       const std::optional<std::size_t> number = parse_number<std::size_t>(value, 16, 1'000'000);
       if (number) options.input_bytes_per_second = *number;
       return number.has_value();
     }},
    {"--max-message", "BYTES", "the largest message a visitor may send (default 4096)",
     [](ServerOptions& options, std::string_view value) {
       const std::optional<std::size_t> number = parse_number<std::size_t>(value, 64, 1'000'000);
       if (number) options.max_message_bytes = *number;
       return number.has_value();
     }},
};

}  // namespace

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with("[")) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:8080" the closing bracket is at 4, so the host is the three characters from 1,
    // "::1", and the port starts at 6.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
  }
  // Port 0 passes, as the request for any free port; an empty port does not.
  const std::optional<std::uint16_t> number = parse_number<std::uint16_t>(port, 0, 65535);
  if (host.empty() || !number) return std::nullopt;
  return ListenAddress{std::string(host), *number};
}

std::vector<std::string> default_origins(const ListenAddress& listen) {
  const std::string port = ":" + std::to_string(listen.port);
  std::vector<std::string> origins = {"http://" + origin_host(listen.host) + port};
  if (is_loopback(listen.host)) origins.push_back("http://localhost" + port);
  return origins;
}

// A repeated option overrides its earlier value, except --origin, which adds to the list.
ParsedOptions parse_options(const std::vector<std::string_view>& arguments) {
  ServerOptions options;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (argument == "--help" || argument == "-h") return ShowHelp{};
    std::string_view name = argument;
    std::optional<std::string_view> value;
    // Split at the first equals sign, so the value may contain more of them. "--inbox=" gives an
    // empty value, which is refused, rather than taking the next argument.
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : VALUE_OPTIONS) {
      if (candidate.name == name) option = &candidate;
    }
    if (!option) return OptionsError{"unknown option " + std::string(argument)};
    if (!value) {
      // Moves on to the value, so the loop does not read it as an option; whatever stands there is
      // taken, even "--help".
      if (++at == arguments.size()) {
        return OptionsError{std::string(name) + " needs " + std::string(option->value_name)};
      }
      value = arguments[at];
    }
    if (!option->apply(options, *value)) {
      return OptionsError{"bad value for " + std::string(name) + ": " + std::string(*value)};
    }
  }
  // Checked after the loop because --origin may follow --listen. A wildcard address is not one a
  // visitor's browser would name, so no default can be derived from it.
  if (options.origins.empty() && is_wildcard(options.listen.host)) {
    return OptionsError{"listening on every address needs --origin (the page's address)"};
  }
  return options;
}

std::string help_text() {
  std::string text =
      "Usage: vornapp-web [OPTION]...\n"
      "Offers the VORNAPP membership application to visitors of a web page, each in a\n"
      "session of their own, and collects every finished application in the inbox.\n\n";
  for (const ValueOption& option : VALUE_OPTIONS) {
    text += "  " + std::string(option.name) + " " + std::string(option.value_name) + "\n      " +
            std::string(option.help) + "\n";
  }
  // Added by hand, since --help takes no value and has no row in the table.
  text += "  --help\n      show this text\n";
  return text;
}

}  // namespace vornapp_web
