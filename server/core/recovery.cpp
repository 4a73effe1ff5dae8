/*
 * Clears up at start after earlier runs of the server, going by the owner that the name of a
 * directory or copy gives. recover_gone_servers sorts the run directories by owner_state and
 * passes those of gone runs to reclaim, which hands their applications to the delivery, removes
 * session directories and then tries to remove the run directory. remove_unfinished_copies puts
 * the same question to files in the inbox. Both look at an entry with lstat before acting on it,
 * and skip what does not fit.
 */
#include "server/core/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "server/core/inbox.h"
#include "server/core/instance_tag.h"
#include "server/core/run_directory.h"
#include "server/core/session_directory.h"
#include "server/core/session_log.h"

namespace vornapp_server {

namespace fs = std::filesystem;

namespace {

// A directory of this user's own, not a link to one.
bool own_directory(const fs::path& path) {
  // lstat judges the entry itself, so a symbolic link to a directory fails here instead of passing
  // for its target.
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid();
}

// Callers go on to read the modification time or the user from status, which holds them only if
// lstat succeeded.
bool regular_file(const fs::path& path, struct stat& status) {
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A name the pending folder's applications have: an inbox name, plain characters and dots.
bool kept_application_name(std::string_view name) {
  // So A.APP passes, while .APP alone fails for its leading dot and A.app for its case.
  if (name.starts_with('.') || !name.ends_with(".APP")) return false;
  for (const char character : name) {
    if (!plain_name_character(character) && character != '.') return false;
  }
  return true;
}

// The paths are gathered before any is acted on, since callers remove entries while they loop. A
// directory that cannot be opened gives an empty list, as the error is dropped.
std::vector<fs::path> entries_of(const fs::path& directory) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error))
    entries.push_back(entry.path());
  return entries;
}

// Without a separate plural an s is added: 2 and "application" give "2 applications". Zero takes
// the plural too.
std::string counted(int count, const std::string& one, const std::string& more = {}) {
  return std::to_string(count) + " " + (count == 1 ? one : more.empty() ? one + "s" : more);
}

void count(Recovered& recovered, Receipt receipt) {
  if (receipt == Receipt::delivered) ++recovered.delivered;
  if (receipt == Receipt::kept) ++recovered.kept;
}

void reclaim(const fs::path& run, const ServerOwner& owner, ApplicationDelivery& delivery,
             Recovered& total) {
  Recovered here;
  for (const fs::path& kept : entries_of(run / RunDirectory::PENDING)) {
    struct stat status {};
    const std::string name = kept.filename().string();
    if (!kept_application_name(name) || !regular_file(kept, status)) continue;
    const fs::path found_in = run.filename() / RunDirectory::PENDING;
    // Files here already bear an inbox name, so it is passed on unchanged, and no session
    // directory goes with them.
    count(here, delivery.adopt(kept, name, std::nullopt, found_in.string()));
  }
  for (const fs::path& session : entries_of(run)) {
    const std::string name = session.filename().string();
    if (!name.starts_with(SESSION_DIRECTORY_PREFIX) || !own_directory(session)) continue;
    // The program writes its file whole and renames it into place: one found is complete.
    const std::optional<fs::path> application = find_application(session);
    struct stat status {};
    if (application && regular_file(*application, status)) {
      // The name is built from the gone run's instance, the session's number (0 if the directory's
      // name yields none) and the file's modification time, not from the present run or the time
      // of recovery.
      const std::string inbox = inbox_name(application->filename().string(), owner.instance,
                                           session_of_directory(name).value_or(0),
                                           std::chrono::system_clock::from_time_t(status.st_mtime));
      const fs::path found_in = run.filename() / name;
      count(here, delivery.adopt(*application, inbox, session, found_in.string()));
      // The directory may still stand after adopt, so it counts as removed only if it is no longer
      // there. The continue then keeps remove_all below away from an application still in it.
      if (!fs::exists(session)) ++here.sessions_removed;
      continue;
    }
    std::error_code error;
    fs::remove_all(session, error);
    if (!error) ++here.sessions_removed;
  }
  ::rmdir((run / RunDirectory::PENDING).c_str());
  // rmdir takes only an empty directory, so pending has to go first, and anything still inside
  // makes this fail and the directory stay.
  const bool removed = ::rmdir(run.c_str()) == 0;
  log_line("recovered " + run.string() + " of a server that is gone (process " +
           std::to_string(owner.pid) + "): " + counted(here.delivered, "application") +
           " delivered, " + std::to_string(here.kept) + " kept for the inbox, " +
           counted(here.sessions_removed, "session directory", "session directories") + " removed" +
           (removed ? "" : "; the directory stays for what is still in it"));
  ++total.runs;
  total.delivered += here.delivered;
  total.kept += here.kept;
  total.sessions_removed += here.sessions_removed;
}

}  // namespace

int remove_unfinished_copies(const fs::path& inbox, const ServerOwner& self) {
  int removed = 0;
  for (const fs::path& entry : entries_of(inbox)) {
    const std::string name = entry.filename().string();
    const std::optional<std::string_view> run = run_of_incoming_copy(name);
    if (!run) continue;
    const std::optional<ServerOwner> owner = owner_of_run_directory(*run);
    struct stat status {};
    // The order matters: owner is read only once it is known to be there, and status only after
    // regular_file has filled it.
    if (!owner || owner_state(*owner, self) != OwnerState::gone || !regular_file(entry, status) ||
        status.st_uid != ::geteuid()) {
      continue;
    }
    if (::unlink(entry.c_str()) == 0) ++removed;
  }
  if (removed > 0) {
    log_line("removed " + counted(removed, "unfinished copy", "unfinished copies") + " from " +
             inbox.string() +
             " that runs of this server that are gone left when they were stopped in the middle "
             "of a delivery; each application is delivered from where it was");
  }
  return removed;
}

Recovered recover_gone_servers(const fs::path& sessions, const ServerOwner& self,
                               ApplicationDelivery& delivery) {
  Recovered recovered;
  for (const fs::path& run : entries_of(sessions)) {
    const std::string name = run.filename().string();
    if (name.starts_with(SESSION_DIRECTORY_PREFIX) && own_directory(run)) ++recovered.unowned;
    const std::optional<ServerOwner> owner = owner_of_run_directory(name);
    if (!owner || !own_directory(run)) continue;
    switch (owner_state(*owner, self)) {
      case OwnerState::gone:
        reclaim(run, *owner, delivery, recovered);
        break;
      case OwnerState::elsewhere:
        ++recovered.left_alone;
        break;
      case OwnerState::this_server:
      case OwnerState::running:
        break;
    }
  }
  if (recovered.left_alone > 0) {
    log_line("left alone " + counted(recovered.left_alone, "directory", "directories") + " in " +
             sessions.string() + " of servers with other instance tags");
  }
  if (recovered.unowned > 0) {
    log_line("left alone " +
             counted(recovered.unowned, "session directory", "session directories") + " in " +
             sessions.string() +
             " that name no server (made by an earlier version): any application in them is "
             "to be moved into the inbox by hand");
  }
  return recovered;
}

}  // namespace vornapp_server
