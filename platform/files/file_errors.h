#pragma once

#include <cerrno>

namespace vornapp {

// The error numbers that say a descriptor, or room on the file system, ran out.
inline bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE;
}
inline bool out_of_room(int error) {
  return error == ENOSPC || error == EDQUOT;
}

}  // namespace vornapp
