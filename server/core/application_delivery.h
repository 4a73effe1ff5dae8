#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/metrics.h"
#include "server/core/session_directory.h"

namespace vornapp_server {

// What became of the application a session left.
enum class Receipt {
  none,       // the program wrote none
  delivered,  // it is in the inbox
  kept,       // the inbox could not take it: it is kept and delivered when the inbox can
};

// Takes every finished application into the inbox, and keeps the ones the inbox cannot take
// (full, read-only, gone) until it can: moved into the pending folder under the inbox name
// they will get, or, should even that fail, left in their session directory, which is then
// kept. Nothing is ever deleted and nothing in the inbox replaced. Kept applications are
// tried again on a back-off, from one second to a minute between tries, with a log line for
// each application kept and delivered and for each try that fails. Safe to call from any
// thread; time comes in from the caller.
class ApplicationDelivery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds FIRST_RETRY{1};
  static constexpr std::chrono::seconds LAST_RETRY{60};

  // `pending` is a folder of the server's own on the sessions' file system; `instance` goes
  // into every inbox name; `metrics` (if any) counts what is received and kept; `run` (this
  // run's directory name) names the hidden copies it makes in an inbox on another file system.
  ApplicationDelivery(std::filesystem::path inbox, std::filesystem::path pending,
                      std::string instance, Metrics* metrics = nullptr, std::string run = {});

  // The application in a finished session's directory, if it holds one, under the name
  // inbox_name gives it for this server, `session` and `when`. Received means delivered or
  // kept; when it is kept in the directory itself, `directory` is told to keep itself.
  Receipt take(SessionDirectory& directory, unsigned long session,
               std::chrono::system_clock::time_point when = std::chrono::system_clock::now(),
               Clock::time_point now = Clock::now());

  // An application a server that is gone left behind, to be delivered under `name` (a name
  // inbox_name made). `holder`, if given, is the directory it was found in, removed whole
  // once the application is out of it. `found_in` says where it came from, for the log.
  Receipt adopt(const std::filesystem::path& application, const std::string& name,
                const std::optional<std::filesystem::path>& holder, std::string_view found_in,
                Clock::time_point now = Clock::now());

  // Tries each kept application again once the back-off allows (at once with
  // `even_if_early`); returns how many are still kept.
  std::size_t retry(Clock::time_point now = Clock::now(), bool even_if_early = false);

  // When the next try is due; none while nothing is kept.
  std::optional<Clock::time_point> next_try() const;
  std::size_t pending() const;
  // Called (on the thread that kept it) whenever an application is kept while none was:
  // the retry's timer is idle then. Set while no session runs, before and after them.
  void on_first_kept(std::function<void()> wake) noexcept { wake_ = std::move(wake); }

  const std::filesystem::path& pending_folder() const { return pending_; }

 private:
  struct Kept {
    std::filesystem::path path;                   // where the application is now
    std::string name;                             // the inbox name it is to get
    std::optional<std::filesystem::path> holder;  // removed once it is delivered
  };
  enum class Placement { delivered, moved, in_place, gone };

  // Delivers, else moves into the pending folder, else leaves in place; logs as `whose`
  // what is kept, and with `log_delivery` what is delivered. Gone: another server (reclaiming
  // the same directory) took it first.
  Placement place(const std::filesystem::path& application, const std::string& name,
                  const std::optional<std::filesystem::path>& holder, const std::string& whose,
                  Clock::time_point now, bool log_delivery);
  void keep(Kept kept, Clock::time_point now);
  void publish_pending() const;

  const std::filesystem::path inbox_;
  const std::filesystem::path pending_;
  const std::string instance_;
  Metrics* const metrics_;
  const std::string run_;

  mutable std::mutex mutex_;
  std::vector<Kept> kept_;
  std::size_t retrying_ = 0;  // taken out of kept_ by a retry under way
  int failed_rounds_ = 0;
  std::optional<Clock::time_point> next_try_;
  std::function<void()> wake_;  // read under the mutex, set only while no session runs
};

}  // namespace vornapp_server
