#include "platform/files/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/emergency_removal.h"
#include "platform/files/temporary_name.h"

namespace vornapp {

bool clear_stale_temporaries(int directory, const std::string& name) {
  // A listing of its own: the directory's descriptor keeps its place for the caller.
  const int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return true;  // no listing, no temporary seen
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), ::closedir);
  if (!listing) {
    ::close(listed);
    return true;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::optional<TemporaryWriter> writer = writer_of(entry->d_name, name);
    if (writer && has_ended(*writer)) stale.emplace_back(entry->d_name);
  }
  bool cleared = true;
  for (const std::string& entry : stale)
    cleared = remove_or_empty(directory, entry.c_str()) && cleared;
  return cleared;
}

}  // namespace vornapp
