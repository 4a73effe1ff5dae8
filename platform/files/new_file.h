#pragma once

#include <string>
#include <string_view>

#include "platform/files/file_replacement.h"

namespace vornapp {

// How the new file stands while its content is written.
enum class NewFileWay {
  // Without a name (O_TMPFILE) where the file system can make such a file, else as `named`:
  // nothing of it can be seen, or be left behind, until it is complete.
  unnamed_where_possible,
  // Under a temporary name beside its place from the start.
  named,
};

// Writes `content` into a new file in `directory`, syncs it to the disk, and moves it onto
// `name` in one step, over whatever is there. A new file without a name gets a temporary one
// first, for the moment before the move. From just before the file may have a temporary
// name until it has left it, that name is kept for the emergency removal (a signal that
// ends the program removes it), and every failure removes it: so no path leaves any file
// but `name`, and until the move an earlier file of that name stays as it was. A directory
// that refuses the removal (one that is append-only) keeps the temporary name emptied, never
// holding the content; one known to be append-only or immutable gets nothing made in it.
// First, the temporaries beside `name` that earlier writers left when they were killed
// (SIGKILL runs no handler) are cleared (see clear_stale_temporaries); where one stays, holding
// what this program did not make, nothing is written (access_denied).
FileReplacement put_new_file_in_place(int directory, const std::string& name,
                                      std::string_view content,
                                      NewFileWay way = NewFileWay::unnamed_where_possible);

}  // namespace vornapp
