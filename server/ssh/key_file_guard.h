#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vornapp_server {

// The checks a private key and the folder it lives in pass before the server uses them, as
// sshd refuses an unprotected key. Neither is followed through a symbolic link: the name
// itself must be the file or the folder.

// What is wrong with `key` as a private key, or nothing: it must be a regular file, owned
// by the server's user (the effective uid), with no permission for its group or others.
std::optional<std::string> private_key_fault(const std::filesystem::path& key);
// Throws std::runtime_error naming `key` and what is wrong with it.
void guard_private_key(const std::filesystem::path& key);

// What is wrong with `folder` as the folder of private keys, or nothing: it must be a
// directory, not a link to one, owned by the server's user. (Its mode is the owner's to fix:
// the host key's keeper makes it 0700.)
std::optional<std::string> private_folder_fault(const std::filesystem::path& folder);
// Throws std::runtime_error naming `folder` and what is wrong with it.
void guard_private_folder(const std::filesystem::path& folder);

}  // namespace vornapp_server
