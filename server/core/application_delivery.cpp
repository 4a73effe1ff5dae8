/*
 * Gets applications into the inbox and holds on to the ones it refuses. take (a session just
 * finished) and adopt (left by an earlier server) both go through place, which tries the inbox,
 * then the pending folder, then leaves the file where it lies. The last two outcomes go through
 * keep into a list that retry later works off, waiting longer after each failed round. mutex_
 * guards that list, the count a retry has in hand and the back-off; file moves, log lines and the
 * wake callback run outside it.
 */
#include "server/core/application_delivery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "server/core/inbox.h"
#include "server/core/session_log.h"

namespace vornapp_server {

namespace fs = std::filesystem;

namespace {

std::string cause_text(int error) {
  return std::generic_category().message(error);
}

// lstat looks at the entry itself and does not follow it, so a symbolic link counts as present
// even when its target is gone.
bool exists_as_link_or_file(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

std::string applications(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " application" : " applications");
}

// Doubles from FIRST_RETRY and is cut off at LAST_RETRY: 0 or 1 gives 1 s, 2 gives 2 s, 3 gives 4
// s, and 7 reaches 64 s, returned as 60 s. The loop stops once the cap is reached, so a long
// outage cannot overflow the delay.
ApplicationDelivery::Clock::duration back_off(int failed_rounds) {
  std::chrono::seconds delay = ApplicationDelivery::FIRST_RETRY;
  for (int round = 1; round < failed_rounds && delay < ApplicationDelivery::LAST_RETRY; ++round) {
    delay *= 2;
  }
  return std::min(delay, ApplicationDelivery::LAST_RETRY);
}

void remove_holder(const std::optional<fs::path>& holder) {
  if (!holder) return;
  std::error_code ignored;
  fs::remove_all(*holder, ignored);
}

}  // namespace

ApplicationDelivery::ApplicationDelivery(fs::path inbox, fs::path pending, std::string instance,
                                         Metrics* metrics, std::string run)
    : inbox_(std::move(inbox)),
      pending_(std::move(pending)),
      instance_(std::move(instance)),
      metrics_(metrics),
      run_(std::move(run)) {}

Receipt ApplicationDelivery::take(SessionDirectory& directory, unsigned long session,
                                  std::chrono::system_clock::time_point when,
                                  Clock::time_point now) {
  const std::optional<fs::path> application = find_application(directory.path());
  if (!application) return Receipt::none;
  // Counted before it is placed, so an application that ends up kept counts as received too.
  if (metrics_) metrics_->application_received();
  const std::string name = inbox_name(application->filename().string(), instance_, session, when);
  const Placement placement =
      place(*application, name, directory.path(), "session " + std::to_string(session), now, false);
  switch (placement) {
    case Placement::delivered:
      return Receipt::delivered;
    case Placement::moved:  // the directory goes as usual
      return Receipt::kept;
    case Placement::in_place:  // the directory stays with it
      directory.keep();
      return Receipt::kept;
    case Placement::gone:
      break;
  }
  return Receipt::none;
}

Receipt ApplicationDelivery::adopt(const fs::path& application, const std::string& name,
                                   const std::optional<fs::path>& holder, std::string_view found_in,
                                   Clock::time_point now) {
  const Placement placement =
      place(application, name, holder, "recovered from " + std::string(found_in), now, true);
  // Once moved to the pending folder the application no longer needs its holder, so that goes as
  // well. Left in place, the holder stays and is remembered with the kept entry, for retry to
  // remove.
  if (placement == Placement::delivered || placement == Placement::moved) remove_holder(holder);
  if (placement == Placement::gone) return Receipt::none;
  return placement == Placement::delivered ? Receipt::delivered : Receipt::kept;
}

ApplicationDelivery::Placement ApplicationDelivery::place(
    const fs::path& application, const std::string& name, const std::optional<fs::path>& holder,
    const std::string& whose, Clock::time_point now, bool log_delivery) {
  if (const std::optional<std::string> delivered =
          deliver_application(application, inbox_, name, run_)) {
    if (log_delivery) log_line(whose + ": application delivered as " + *delivered);
    return Placement::delivered;
  }
  // Saved at once: the lstat, the second delivery and the logging below may all overwrite errno.
  const int inbox_cause = errno;
  // Checked before the pending folder is tried, so that a file that has vanished is not put on the
  // kept list and retried.
  if (!exists_as_link_or_file(application)) {
    log_line(whose + ": the application is gone (another server took it)");
    return Placement::gone;
  }
  if (const std::optional<std::string> moved = deliver_application(application, pending_, name)) {
    log_line(whose + ": the inbox cannot take the application (" + cause_text(inbox_cause) +
             "); kept as " + (pending_ / *moved).string() + " until it can");
    // The path uses the name the pending folder gave, while the entry keeps `name` as the one to
    // ask the inbox for. There is no holder, because the application has left its directory.
    keep({pending_ / *moved, name, std::nullopt}, now);
    return Placement::moved;
  }
  const int pending_cause = errno;
  log_line(whose + ": the inbox cannot take the application (" + cause_text(inbox_cause) +
           "), nor the pending folder (" + cause_text(pending_cause) + "); it stays in " +
           application.parent_path().string() + " until the inbox can");
  keep({application, name, holder}, now);
  return Placement::in_place;
}

void ApplicationDelivery::keep(Kept kept, Clock::time_point now) {
  std::function<void()> wake;
  {
    const std::lock_guard lock(mutex_);
    // While a retry is under way the list may be empty too, but that retry sets next_try_ itself
    // when it ends, so neither a new time nor a wake is needed.
    const bool first = kept_.empty() && retrying_ == 0;
    kept_.push_back(std::move(kept));
    if (first) {
      next_try_ = now + back_off(failed_rounds_ + 1);
      // Copied under the lock and called after it is released, so the callback may call next_try
      // or pending, which lock the same mutex.
      wake = wake_;
    }
  }
  publish_pending();
  if (wake) wake();
}

std::size_t ApplicationDelivery::retry(Clock::time_point now, bool even_if_early) {
  std::vector<Kept> batch;
  {
    const std::lock_guard lock(mutex_);
    if (kept_.empty()) return 0;
    if (!even_if_early && next_try_ && now < *next_try_) return kept_.size();
    // The batch is taken out so that the deliveries run without the lock and sessions can keep
    // more meanwhile. retrying_ lets pending still count it.
    batch.swap(kept_);
    retrying_ = batch.size();
  }
  std::vector<Kept> still;
  int cause = 0;
  for (Kept& kept : batch) {
    if (const std::optional<std::string> delivered =
            deliver_application(kept.path, inbox_, kept.name, run_)) {
      log_line("kept application delivered as " + *delivered);
      remove_holder(kept.holder);
      continue;
    }
    cause = errno;
    if (!exists_as_link_or_file(kept.path)) {
      log_line("kept application " + kept.path.string() + " is gone (taken by hand?)");
      remove_holder(kept.holder);
      continue;
    }
    still.push_back(std::move(kept));
  }
  std::size_t left = 0;
  Clock::duration wait{};
  {
    const std::lock_guard lock(mutex_);
    retrying_ = 0;
    // A round that leaves nothing over starts the back-off afresh; one failure is enough to
    // lengthen it.
    failed_rounds_ = still.empty() ? 0 : failed_rounds_ + 1;
    // Put back in front of whatever was kept during the round, so the older ones are tried first.
    kept_.insert(kept_.begin(), std::make_move_iterator(still.begin()),
                 std::make_move_iterator(still.end()));
    left = kept_.size();
    // After the first failed round failed_rounds_ is 1, so the wait is back_off(2), 2 s. If the
    // round cleared its batch but others were kept meanwhile, it is 1 s.
    wait = back_off(failed_rounds_ + 1);
    next_try_ = left == 0 ? std::nullopt : std::optional(now + wait);
  }
  publish_pending();
  // The elements of `still` have been moved from, but the vector keeps its size, so the count is
  // right.
  if (!still.empty()) {
    log_line("the inbox still cannot take " + applications(still.size()) + " (" +
             cause_text(cause) + "); next try in " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s");
  }
  return left;
}

std::optional<ApplicationDelivery::Clock::time_point> ApplicationDelivery::next_try() const {
  const std::lock_guard lock(mutex_);
  return next_try_;
}

std::size_t ApplicationDelivery::pending() const {
  const std::lock_guard lock(mutex_);
  return kept_.size() + retrying_;
}

// pending locks mutex_, which is not recursive, so this must be called with the mutex released.
void ApplicationDelivery::publish_pending() const {
  if (metrics_) metrics_->set_applications_pending(pending());
}

}  // namespace vornapp_server
