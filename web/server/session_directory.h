#pragma once

#include <filesystem>

namespace vornapp_web {

// The files every session starts with, copied from the operator's folder.
inline constexpr const char* OPERATOR_FILES[] = {"Vornrule.txt", "members.ans"};

// A session's private working directory: made fresh (mkdtemp, mode 0700) under `parent`
// with copies of the operator's files, and removed with everything in it when it goes.
class SessionDirectory {
 public:
  // Throws std::system_error when the directory cannot be made. An operator's file that is
  // missing is left out: the program then reports it as it would on a PC.
  SessionDirectory(const std::filesystem::path& parent, const std::filesystem::path& files);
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

}  // namespace vornapp_web
