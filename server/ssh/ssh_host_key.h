#pragma once

#include <filesystem>
#include <string>

namespace vornapp_server {

// The server's SSH host key, kept in the state folder as sshd keeps its own:
// ssh_host_ed25519_key (the private key, mode 0600) and ssh_host_ed25519_key.pub beside it,
// for a sysop to publish. It is made at the first start and reused after, so that callers'
// clients know the server again; the folder is made if missing and kept at mode 0700.
class SshHostKey {
 public:
  static constexpr const char* FILE_NAME = "ssh_host_ed25519_key";

  // Throws std::runtime_error when the folder or the key cannot be had, or either fails its
  // guard (key_file_guard.h: not followed through a link, the server's user's own, the key
  // open to no one else); a key file that cannot be read is never replaced.
  explicit SshHostKey(const std::filesystem::path& state);

  // The key in `key_file` (--host-key), which the servers of a farm share: read, or where
  // there is none made there by the first of them (with its .pub beside it), never
  // replaced, so that servers starting at once all end with the one key. Its folder must
  // exist; it is left as the operator made it.
  static SshHostKey shared(const std::filesystem::path& key_file);

  const std::filesystem::path& path() const { return path_; }
  // "SHA256:...", as ssh-keygen -l shows it.
  const std::string& fingerprint() const { return fingerprint_; }
  // Whether this start made the key.
  bool made() const { return made_; }

 private:
  SshHostKey() = default;
  // Reads the key at path_, made first where there is none.
  void read_or_make();

  std::filesystem::path path_;
  std::string fingerprint_;
  bool made_ = false;
};

}  // namespace vornapp_server
