#pragma once

namespace vornapp_posix {

// Marks every descriptor from `first` on close-on-exec, so that a program started next gets
// none of them. For the child between fork and exec (async-signal-safe): one call where the
// kernel can mark them all at once, else each descriptor below `limit` (the descriptor
// limit, taken before the fork).
void close_on_exec_from(int first, int limit);

}  // namespace vornapp_posix
