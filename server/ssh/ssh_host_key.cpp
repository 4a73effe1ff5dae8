#include "server/ssh/ssh_host_key.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "posix/full_write.h"
#include "posix/unique_fd.h"
#include "server/ssh/key_file_guard.h"

namespace vornapp_server {

namespace fs = std::filesystem;

namespace {

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

struct TextFree {
  void operator()(char* text) const { ssh_string_free_char(text); }
};
using Text = std::unique_ptr<char, TextFree>;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

std::string errno_text() {
  return std::strerror(errno);
}

// Renames `from` to `to` unless a file is there already: EEXIST if one is. A file system
// without the no-replace rename (NFS, many FUSE mounts) refuses it with EINVAL; there a hard
// link fails just the same on a name that is taken, so the new name is linked and the old
// removed.
bool rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL || ::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Writes `content` whole and synced under a hidden temporary name in `folder` (mode 0600),
// then gives it `name`: replacing a file of that name if `replace`, else only where there
// is none. False if a file of that name was there (and `replace` is false).
bool write_file(const fs::path& folder, const std::string& name, std::string_view content,
                bool replace) {
  std::string temporary = (folder / ".new-key-XXXXXX").string();
  const vornapp_posix::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.valid()) fail("cannot write in " + folder.string() + ": " + errno_text());
  if (!vornapp_posix::write_all(file.get(), content) || ::fsync(file.get()) != 0) {
    const std::string why = errno_text();
    ::unlink(temporary.c_str());
    fail("cannot write " + (folder / name).string() + ": " + why);
  }
  const fs::path target = folder / name;
  const bool renamed = replace ? ::rename(temporary.c_str(), target.c_str()) == 0
                               : rename_without_replacing(temporary, target);
  if (!renamed) {
    const int error = errno;
    ::unlink(temporary.c_str());
    if (error == EEXIST) return false;
    errno = error;
    fail("cannot write " + target.string() + ": " + errno_text());
  }
  return true;
}

Key read_key(const fs::path& path) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    fail("cannot read the SSH host key " + path.string() +
         " (move it away for a new one to be made)");
  }
  return Key(key);
}

std::string public_line(ssh_key key) {
  char* base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK) fail("cannot export the host key");
  const Text text(base64);
  return std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + text.get() +
         " vornapp-server\n";
}

std::string fingerprint_of(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
    fail("cannot hash the host key");
  }
  const Text text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length));
  ssh_clean_pubkey_hash(&hash);
  if (!text) fail("cannot hash the host key");
  return text.get();
}

// Makes a key and stores it as `path`; false if another server made one there meanwhile.
bool make_key(const fs::path& path) {
  const fs::path state = path.parent_path();
  ssh_key made = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) fail("cannot make an SSH key");
  const Key key(made);
  char* base64 = nullptr;
  if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &base64) != SSH_OK) {
    fail("cannot export the SSH host key");
  }
  const Text private_text(base64);
  const std::string name = path.filename().string();
  if (!write_file(state, name, private_text.get(), /*replace=*/false)) return false;
  write_file(state, name + ".pub", public_line(key.get()), /*replace=*/true);
  return true;
}

}  // namespace

SshHostKey::SshHostKey(const fs::path& state) : path_(state / FILE_NAME) {
  std::error_code error;
  fs::create_directories(state, error);
  if (error || !fs::is_directory(state)) {
    fail("cannot make the state folder " + state.string() + ": " + error.message());
  }
  guard_private_folder(state);
  fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error)
    fail("cannot keep the state folder " + state.string() + " private: " + error.message());
  read_or_make();
}

SshHostKey SshHostKey::shared(const fs::path& key_file) {
  SshHostKey key;
  key.path_ = key_file;
  const fs::path folder = key_file.parent_path().empty() ? "." : key_file.parent_path();
  if (!fs::is_directory(folder)) fail("no folder " + folder.string() + " for the SSH host key");
  key.path_ = folder / key_file.filename();
  key.read_or_make();
  return key;
}

void SshHostKey::read_or_make() {
  if (!fs::exists(fs::symlink_status(path_))) made_ = make_key(path_);
  guard_private_key(path_);
  fingerprint_ = fingerprint_of(read_key(path_).get());
}

}  // namespace vornapp_server
