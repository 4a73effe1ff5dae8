#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vornapp_server {

// The files every session starts with, copied from the operator's folder, where they may
// have any letter case (find_operator_file), under these names.
inline constexpr const char* OPERATOR_FILES[] = {"Vornrule.txt", "members.ans"};

// What a session directory's name begins with; the session's number follows it (`s17-`)
// when it was given, then mkdtemp's six characters.
inline constexpr std::string_view SESSION_DIRECTORY_PREFIX = "vornapp-session-";

// A session's private working directory: made fresh (mkdtemp, mode 0700) under `parent`
// with copies of the operator's files, and removed with everything in it when it goes.
class SessionDirectory {
 public:
  // Throws std::system_error, with the cause of the failure, when the directory cannot be
  // made or a file not copied into it (nothing is left behind then). An operator's file that
  // is missing (no regular file of its name in any letter case) is left out: the program
  // then reports it as it would on a PC.
  SessionDirectory(const std::filesystem::path& parent, const std::filesystem::path& files,
                   std::optional<unsigned long> session = std::nullopt);
  ~SessionDirectory();
  SessionDirectory(const SessionDirectory&) = delete;
  SessionDirectory& operator=(const SessionDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Leaves the directory in place when it goes (it holds something not to be lost).
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// The session number in a session directory's name; none when it has none.
std::optional<unsigned long> session_of_directory(std::string_view name);

}  // namespace vornapp_server
