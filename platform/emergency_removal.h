#pragma once

namespace vornapp {

// One file that must not outlive the program if a signal ends it: a file that has a name but
// is not yet in its place. The handlers of the signals that end the program remove it
// before anything else. The name is kept in a fixed buffer of its own, so the handler needs
// nothing that is made while it runs.
//
// Keeps `name` in `directory` (a directory descriptor, or AT_FDCWD) for removal, in place of
// any kept before; false, and nothing kept, when the name does not fit the buffer.
bool keep_for_emergency_removal(int directory, const char* name);
void clear_emergency_removal();
// Removes the kept file now, as a handler does (async-signal-safe); nothing if none is kept.
void emergency_removal();

// Removes `name` in `directory`; where the directory refuses (an append-only one does), empties
// it instead, so that it holds nothing of what was written, but only a file this program may
// have made there: a regular file with one link, this process's user's, on the directory's
// own file system and mount, opened without following a link. Anything else of that name (a
// file linked in from elsewhere, one mounted on the name, another user's) stays untouched.
// True when the name is gone or the file emptied. Async-signal-safe; errno is kept.
bool remove_or_empty(int directory, const char* name);

}  // namespace vornapp
