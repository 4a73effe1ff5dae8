#pragma once

#include <cstdint>

namespace vornapp {

// The process that writes a temporary file, as the temporary's name carries it, so that a
// later run can tell whether it may still live: its number, when it started, and the machine
// the number belongs to.
struct TemporaryWriter {
  long process = 0;
  // Its start, in clock ticks since the machine booted; 0 when it could not be learnt.
  unsigned long long started = 0;
  // This boot of this machine and the namespaces the number and the start are counted in, as
  // one number; 0 when they could not be learnt. Two writers with the same one see the same
  // processes alike.
  std::uint64_t machine = 0;
  friend bool operator==(const TemporaryWriter&, const TemporaryWriter&) = default;
};

// This process.
TemporaryWriter this_writer();

// Whether `writer` has certainly ended: a process of this machine (as this process sees it)
// whose number no process holds now, or one started at another moment holds (the number was
// given again). A writer of another machine, or one that cannot be told, may still live.
bool has_ended(const TemporaryWriter& writer);

}  // namespace vornapp
