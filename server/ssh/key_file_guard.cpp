/*
 * Refuses to go on with an SSH host key or state folder that isn't a plain file or folder of the
 * server's own user. The fault functions return nothing when all is well, or else a phrase that
 * the guard functions put after "it" in the exception they throw. Checks stop at the first fault.
 */
#include "server/ssh/key_file_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vornapp_server {

namespace {

// The permission bits past the owner's.
constexpr mode_t OTHERS_BITS = S_IRWXG | S_IRWXO;

// The mask drops the file type bits, so 0100640 prints as "0640"; four octal digits and the zero
// fit in the array.
std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The name itself, not what a link leads to; a fault when it cannot be looked at.
std::optional<std::string> status_of(const std::filesystem::path& path, struct stat& status) {
  if (::lstat(path.c_str(), &status) != 0)
    return std::string("cannot be looked at: ") + std::strerror(errno);
  if (S_ISLNK(status.st_mode)) {
    return std::string("is a symbolic link, which is not followed: give the file itself");
  }
  return std::nullopt;
}

std::optional<std::string> owner_fault(const struct stat& status) {
  // The effective user, which can differ from the one that started the process.
  const uid_t server = ::geteuid();
  if (status.st_uid == server) return std::nullopt;
  return "belongs to uid " + std::to_string(status.st_uid) + ", not to the server's user (uid " +
         std::to_string(server) + ")";
}

}  // namespace

std::optional<std::string> private_key_fault(const std::filesystem::path& key) {
  struct stat status {};
  // Must come first: status holds nothing to judge when lstat has failed.
  if (auto fault = status_of(key, status)) return fault;
  if (!S_ISREG(status.st_mode)) return std::string("is not a regular file");
  if (auto fault = owner_fault(status)) return fault;
  // A single bit is enough: 0640 leaves 0040 and is refused, while 0600 and 0400 pass.
  if ((status.st_mode & OTHERS_BITS) != 0) {
    return "has mode " + octal_mode(status.st_mode) +
           ", open to its group or others: a private key is its owner's alone (chmod 600)";
  }
  return std::nullopt;
}

void guard_private_key(const std::filesystem::path& key) {
  if (auto fault = private_key_fault(key)) {
    throw std::runtime_error("refusing the SSH host key " + key.string() + ": it " + *fault);
  }
}

// Judges kind and owner only; the key's own mode is looked at in private_key_fault.
std::optional<std::string> private_folder_fault(const std::filesystem::path& folder) {
  struct stat status {};
  if (auto fault = status_of(folder, status)) return fault;
  if (!S_ISDIR(status.st_mode)) return std::string("is not a folder");
  return owner_fault(status);
}

// Returns quietly when there is no fault, so a caller needs no result to check.
void guard_private_folder(const std::filesystem::path& folder) {
  if (auto fault = private_folder_fault(folder)) {
    throw std::runtime_error("refusing the state folder " + folder.string() + ": it " + *fault);
  }
}

}  // namespace vornapp_server
