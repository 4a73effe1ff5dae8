/*
 * Moves a finished application into the inbox under a name built from time, instance, session and
 * its own file name. A rename that refuses to replace is tried first; only when the inbox is on
 * another file system is the file copied under a hidden name and then renamed by the same routine.
 * Failures travel between these steps in errno, so its value must survive any cleanup. The hidden
 * names carry a run, which can be read back from them.
 */
#include "server/core/inbox.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "posix/unique_fd.h"
#include "server/core/file_copy.h"
#include "server/core/instance_tag.h"

namespace vornapp_server {

namespace {

constexpr std::string_view APPLICATION_EXTENSION = ".APP";
// Names tried when the first is taken after all (a clock set back, two servers on one inbox).
constexpr int NAME_TRIES = 100;
// A copy's hidden name while it is made, and the random part mkostemp gives it.
constexpr std::string_view INCOMING_PREFIX = ".incoming";
constexpr std::size_t RANDOM_PART = 6;

// Number 0 keeps the name, and 1 turns a.APP into a-2.APP. The name must contain a dot, which
// inbox_name ensures with its extension.
std::string numbered(const std::string& name, int number) {
  if (number == 0) return name;
  const std::size_t dot = name.rfind('.');
  return name.substr(0, dot) + "-" + std::to_string(number + 1) + name.substr(dot);
}

// A new name lives in the directory, so it is the directory that must be synced for the name to
// outlast a crash.
bool sync_directory(const std::filesystem::path& directory) {
  const vornapp_posix::UniqueFd handle(
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return handle.valid() && ::fsync(handle.get()) == 0;
}

// Renames `from` to `inbox/name` (or a numbered name) unless a file is there already.
// Returns the name it got; errno tells why not.
std::optional<std::string> rename_without_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& inbox,
                                                    const std::string& name) {
  for (int number = 0; number < NAME_TRIES; ++number) {
    const std::string candidate = numbered(name, number);
    const std::filesystem::path to = inbox / candidate;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return candidate;
    }
    if (errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: a hard link fails just the same on a name
      // that is taken.
      if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return candidate;
      }
    }
    // Only a taken name is worth another number. Anything else ends the search with errno intact,
    // including the EXDEV that deliver_application looks for.
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

bool copy_synced(const std::filesystem::path& from, int to) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, in line with
  // find_application, which skips links.
  const vornapp_posix::UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return source.valid() && copy_bytes(source.get(), to) && ::fsync(to) == 0;
}

// Across file systems: the copy is made whole and synced under a hidden name in the inbox
// first, so that the inbox never shows a partial application.
std::optional<std::string> copy_into(const std::filesystem::path& application,
                                     const std::filesystem::path& inbox, const std::string& name,
                                     std::string_view run) {
  // The six X characters must agree with RANDOM_PART, by which run_of_incoming_copy finds the end
  // of the run. mkostemp writes the chosen name into this string.
  std::string temporary = (inbox / (incoming_copy_prefix(run) + "XXXXXX")).string();
  const vornapp_posix::UniqueFd copy(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!copy.valid()) return std::nullopt;
  std::optional<std::string> delivered;
  // Synced before it is renamed, so that a visible name stands for data already written out. The
  // source is removed only after the rename has worked.
  if (copy_synced(application, copy.get())) {
    delivered = rename_without_replacing(temporary, inbox, name);
  }
  if (!delivered) {
    // The unlink may change errno, and the caller is to see why the delivery failed.
    const int cause = errno;
    ::unlink(temporary.c_str());
    errno = cause;
    return std::nullopt;
  }
  ::unlink(application.c_str());
  return delivered;
}

}  // namespace

std::string incoming_copy_prefix(std::string_view run) {
  // A dash instead of a dot here, so that run_of_incoming_copy finds no run in such a name.
  if (run.empty()) return std::string(INCOMING_PREFIX) + "-";
  std::string prefix(INCOMING_PREFIX);
  prefix += '.';
  prefix += run;
  prefix += '.';
  return prefix;
}

std::optional<std::string_view> run_of_incoming_copy(std::string_view name) {
  const std::string dotted = std::string(INCOMING_PREFIX) + ".";
  // The minimum length covers the prefix, the dot and the random part, which keeps the index below
  // from going under zero.
  if (!name.starts_with(dotted) || name.size() < dotted.size() + 1 + RANDOM_PART) {
    return std::nullopt;
  }
  name.remove_prefix(dotted.size());
  // Counted from the end, so a run may itself contain dots: .incoming.r.1.AbCdEf gives r.1. The
  // result points into the caller's `name`.
  if (name[name.size() - RANDOM_PART - 1] != '.') return std::nullopt;
  return name.substr(0, name.size() - RANDOM_PART - 1);
}

std::optional<std::filesystem::path> find_application(const std::filesystem::path& directory) {
  std::error_code error;
  // A directory that cannot be opened yields no entries and so no application. With several
  // candidates, the first in the directory's unspecified order wins.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || !name.ends_with(APPLICATION_EXTENSION)) continue;
    // is_regular_file follows links, so links need a test of their own.
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) return entry.path();
  }
  return std::nullopt;
}

std::string inbox_name(std::string_view application_name, std::string_view instance,
                       unsigned long session, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  // UTC with fixed widths, so that names sort by time as plain text.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);

  std::string_view stem = application_name;
  if (stem.ends_with(APPLICATION_EXTENSION)) stem.remove_suffix(APPLICATION_EXTENSION.size());
  std::string name = std::string(stamp) + "-";
  // With instance east, session 7, form.APP and the clock at zero, the result is
  // 19700101T000000Z-east-s7-form.APP; an empty instance leaves out its part and the dash after
  // it.
  for (const char character : instance) name += plain_name_character(character) ? character : '_';
  if (!instance.empty()) name += "-";
  name += 's';
  name += std::to_string(session);
  name += '-';
  for (const char character : stem) name += plain_name_character(character) ? character : '_';
  return name + std::string(APPLICATION_EXTENSION);
}

std::string inbox_name(std::string_view application_name, unsigned long session,
                       std::chrono::system_clock::time_point when) {
  return inbox_name(application_name, {}, session, when);
}

std::optional<std::string> deliver_application(const std::filesystem::path& application,
                                               const std::filesystem::path& inbox,
                                               const std::string& name, std::string_view run) {
  std::optional<std::string> delivered = rename_without_replacing(application, inbox, name);
  // errno is still the rename's here; a call put in between could hide EXDEV and stop the copy
  // from being tried.
  if (!delivered && errno == EXDEV) delivered = copy_into(application, inbox, name, run);
  if (delivered) sync_directory(inbox);
  return delivered;
}

}  // namespace vornapp_server
