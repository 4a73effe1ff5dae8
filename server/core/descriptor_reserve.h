#pragma once

#include <mutex>

namespace vornapp_server {

// One descriptor held back (open on /dev/null), so that a listener that finds no descriptor
// left for a waiting connection can still take it off its queue and close it at once:
// otherwise the connection would wait there, unanswered, until its caller gives up, and
// the listener would be woken for it again and again. Safe from any thread; another thread
// may take the freed descriptor first, and the connection then waits for the next try.
class DescriptorReserve {
 public:
  DescriptorReserve();
  ~DescriptorReserve();
  DescriptorReserve(const DescriptorReserve&) = delete;
  DescriptorReserve& operator=(const DescriptorReserve&) = delete;

  // Frees the spare, accepts one connection on the listening socket `listening` and closes
  // it, and takes the spare again; true if a connection was closed so.
  bool drop_one(int listening);

 private:
  std::mutex mutex_;
  int spare_ = -1;
};

}  // namespace vornapp_server
