// vornapp-server: the VORNAPP program for callers on a web page, by telnet and by SSH, one
// session each. (It answers to vornapp-web too, its name while it served only the page.)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "server/bound_listeners.h"
#include "server/core/application_delivery.h"
#include "server/core/delivery_retry.h"
#include "server/core/instance_tag.h"
#include "server/core/listener_kind.h"
#include "server/core/metrics.h"
#include "server/core/metrics_listener.h"
#include "server/core/operator_file.h"
#include "server/core/options.h"
#include "server/core/privilege_drop.h"
#include "server/core/recovery.h"
#include "server/core/run_directory.h"
#include "server/core/server_owner.h"
#include "server/core/session_directory.h"
#include "server/core/session_log.h"
#include "server/server.h"

namespace {

namespace fs = std::filesystem;
using vornapp_server::ServerOptions;
using vornapp_server::ServerSetup;

fs::path executable_folder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

// The first of `candidates` that exists, else the first.
fs::path first_existing(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::exists(candidate, error)) return candidate;
  }
  return candidates.front();
}

// Resolves the defaults beside this executable, as installed (bin/ and share/) or as built
// (the build folder holds vornapp, vornapp-server and server/assets); throws with a message for
// the operator when something needed is missing.
ServerSetup resolve(ServerOptions options) {
  const fs::path here = executable_folder();
  ServerSetup setup;
  setup.program = options.program.empty() ? here / "vornapp" : options.program;
  setup.assets =
      options.assets.empty()
          ? first_existing({here / "../share/vornapp-server/assets", here / "server/assets"})
          : options.assets;
  const char* temporary = std::getenv("TMPDIR");
  setup.sessions = !options.sessions.empty() ? options.sessions
                   : temporary && *temporary ? fs::path(temporary)
                                             : fs::path("/tmp");
  if (::access(setup.program.c_str(), X_OK) != 0) {
    throw std::runtime_error("cannot run the program " + setup.program.string() +
                             " (give it with --program)");
  }
  fs::create_directories(options.inbox);
  // A --sessions folder is made as the inbox is; $TMPDIR or /tmp is the system's.
  std::error_code made;
  if (!options.sessions.empty()) fs::create_directories(setup.sessions, made);
  if (made || !fs::is_directory(setup.sessions)) {
    std::string text = "cannot use " + setup.sessions.string() + " as the sessions folder: ";
    text += made ? made.message() : "not a directory";
    throw std::runtime_error(text);
  }
  for (const char* file : vornapp_server::OPERATOR_FILES) {
    if (!vornapp_server::find_operator_file(options.files, file)) {
      vornapp_server::log_line("note: no " + (options.files / file).string() +
                               "; the menu's item for it will find no file");
    }
  }
  setup.options = std::move(options);
  return setup;
}

std::string address_text(const boost::asio::ip::tcp::endpoint& endpoint) {
  const std::string host = endpoint.address().to_string();
  return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" +
         std::to_string(endpoint.port());
}

// The open files this process may have, as raised at start.
std::size_t descriptor_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return static_cast<std::size_t>(files.rlim_cur);
}

// Runs the server until it is told to stop: the listeners bound first and, when started as
// root, the drop to `run_as` before any file is touched; then this run's own directory for
// the sessions, what gone runs left delivered or kept, the kept applications' retries and
// the metrics listener beside it on the main event loop.
void serve(ServerOptions options, const std::optional<vornapp_server::RunAs>& run_as) {
  const auto started =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  // Both outlive the event loop, so that what its sessions leave is gone before the run's
  // directory is removed, and the last try for what is kept comes after them.
  std::optional<vornapp_server::RunDirectory> run;
  std::shared_ptr<vornapp_server::ApplicationDelivery> delivery;
  {
    std::unique_ptr<vornapp_server::EventLoops> loops =
        vornapp_server::make_event_loops(options.threads);
    vornapp_server::BoundListeners bound = vornapp_server::bind_listeners(loops->main(), options);
    if (run_as) {
      // What the server makes where only root may write is made for the user it becomes.
      vornapp_server::make_directories_for(options.inbox, *run_as);
      if (!options.sessions.empty()) {
        vornapp_server::make_directories_for(options.sessions, *run_as);
      }
      if (options.serves(vornapp_server::ListenerKind::ssh)) {
        vornapp_server::make_directories_for(options.state, *run_as);
      }
      vornapp_server::drop_privileges(*run_as);
      vornapp_server::log_line("running as " + run_as->name);
    }
    ServerSetup setup = resolve(std::move(options));
    setup.descriptor_limit = descriptor_limit();
    const std::string& instance = setup.options.instance;
    const vornapp_server::ServerOwner owner = vornapp_server::this_server(instance);
    run.emplace(setup.sessions, owner);
    auto metrics = std::make_shared<vornapp_server::Metrics>();
    metrics->set_identity(VORNAPP_VERSION, instance, started);
    delivery = std::make_shared<vornapp_server::ApplicationDelivery>(
        setup.options.inbox, run->pending(), instance, metrics.get(),
        vornapp_server::run_directory_name(owner));
    vornapp_server::remove_unfinished_copies(setup.options.inbox, owner);
    vornapp_server::recover_gone_servers(setup.sessions, owner, *delivery);
    setup.sessions = run->path();
    setup.delivery = delivery;
    setup.metrics = metrics;
    vornapp_server::Server server(std::move(loops), std::move(setup), bound);
    const vornapp_server::DeliveryRetry retry(server.main_loop(), *delivery);
    std::optional<vornapp_server::MetricsListener> metrics_listener;
    // Answered only while the listener is here, which goes before the server.
    metrics->set_health([&server] { return server.health(); });
    if (bound.metrics) {
      metrics_listener.emplace(server.main_loop(), std::move(*bound.metrics), *metrics);
      // Nothing of the loops may be left behind them: the server takes them with it.
      bound.metrics.reset();
      vornapp_server::log_line("metrics on " + address_text(metrics_listener->local_endpoint()));
    }
    for (const auto& [kind, endpoint] : server.local_endpoints()) {
      vornapp_server::log_line(std::string(vornapp_server::traits_of(kind).listening_words) +
                               address_text(endpoint));
    }
    server.run();
  }
  // One last try for what is kept; what the inbox still cannot take stays for the next start.
  if (const std::size_t kept = delivery->retry(vornapp_server::ApplicationDelivery::Clock::now(),
                                               /*even_if_early=*/true)) {
    vornapp_server::log_line(std::to_string(kept) + " applications still wait in " +
                             run->path().string() + "; the next start delivers them");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const vornapp_server::ParsedOptions parsed = vornapp_server::parse_options(arguments);
  if (std::holds_alternative<vornapp_server::ShowHelp>(parsed)) {
    std::fputs(vornapp_server::help_text().c_str(), stdout);
    return 0;
  }
  if (const auto* error = std::get_if<vornapp_server::OptionsError>(&parsed)) {
    std::fprintf(stderr, "vornapp-server: %s\nTry 'vornapp-server --help'.\n",
                 error->message.c_str());
    return 2;
  }
  // Applications hold personal details: everything the server and the programs make is
  // private to the server's user.
  ::umask(077);
  std::signal(SIGPIPE, SIG_IGN);
  // Each session holds three descriptors (its connection, its terminal, its program's exit
  // notice; an SSH session a fourth): the soft limit of 1024 would stop the server near 300
  // sessions.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  ServerOptions options = std::get<ServerOptions>(parsed);
  if (options.instance.empty()) options.instance = vornapp_server::host_instance_tag();
  vornapp_server::set_log_instance(options.instance);
  try {
    const std::optional<vornapp_server::RunAs> run_as =
        vornapp_server::user_to_run_as(options.user);
    serve(std::move(options), run_as);
    vornapp_server::log_line("stopped");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vornapp-server: %s\n", failure.what());
    return 1;
  }
  return 0;
}
