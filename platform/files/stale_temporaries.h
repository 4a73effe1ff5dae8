#pragma once

#include <string>

namespace vornapp {

// Clears from `directory` (a directory descriptor, or AT_FDCWD) the temporaries beside `name`
// (as temporary_name makes them) whose writers have certainly ended (see has_ended) without
// taking them away, as a SIGKILL during the write leaves one, complete: each is removed, or
// emptied where the directory refuses the removal and it is a file this program made (see
// remove_or_empty). A temporary whose writer may still live, or is another machine's, and
// every other entry, stay as they are. False when a temporary whose writer has ended stays
// as it was: the name holds what this program may not take away.
bool clear_stale_temporaries(int directory, const std::string& name);

}  // namespace vornapp
