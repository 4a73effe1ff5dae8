#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornapp_server {

// The application file a finished program left in `directory`: a regular file whose name
// ends in ".APP" and does not begin with a dot (the program's half-written files do); none
// if there is none.
std::optional<std::filesystem::path> find_application(const std::filesystem::path& directory);

// The name an application gets in the inbox: time (UTC), the server's instance tag, session
// number and the program's own file name, characters other than letters, digits, '-' and
// '_' as '_', so that it sorts by time, traces to its server and log line, and no two
// sessions can pick the same one, e.g. "20260314T091502Z-web1-s17-RAT.APP". An empty
// `instance` leaves the tag out: "20260314T091502Z-s17-RAT.APP".
std::string inbox_name(std::string_view application_name, std::string_view instance,
                       unsigned long session, std::chrono::system_clock::time_point when);
std::string inbox_name(std::string_view application_name, unsigned long session,
                       std::chrono::system_clock::time_point when);

// Moves `application` into `inbox` under `name` (or, should that exist after all, a name
// with a number added) without ever replacing a file there, atomically: a rename within
// one file system; across file systems a copy into a hidden temporary in the inbox
// (incoming_copy_prefix of `run`, this server run's directory name, when given), synced,
// then renamed. The inbox's directory entry is synced too. Returns the name it got, none
// on failure (the file then stays where it was, and errno tells why).
std::optional<std::string> deliver_application(const std::filesystem::path& application,
                                               const std::filesystem::path& inbox,
                                               const std::string& name, std::string_view run = {});

// The start of the hidden name a copy on its way into the inbox has while it is made:
// ".incoming." and the run's directory name (run_directory_name), then a dot and six random
// characters; a run killed in the middle of a copy leaves it, and the next start of its
// instance knows it by that name (remove_unfinished_copies). Without a run: ".incoming-".
std::string incoming_copy_prefix(std::string_view run);
// The run a hidden copy's name names, or none for any other name.
std::optional<std::string_view> run_of_incoming_copy(std::string_view name);

}  // namespace vornapp_server
