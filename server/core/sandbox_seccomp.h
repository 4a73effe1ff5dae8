#pragma once

#include <linux/filter.h>

#include <vector>

namespace vornapp_server {

// The seccomp layer of a program's sandbox: a filter that refuses the system calls a
// terminal program never needs (a new process, tracing another, mounts, kernels, BPF, the
// keyrings, namespaces, modules, io_uring, sockets ...) with EPERM, and lets the rest
// through. Threads are allowed; a new process is not, so the program is one process however
// it is driven. Made once with libseccomp in the server, loaded in each child between fork
// and exec with one system call.
class SeccompFilter {
 public:
  // Throws std::runtime_error when libseccomp cannot make the filter.
  SeccompFilter();

  // Whether this kernel has seccomp filters at all; without, load() does nothing.
  bool available() const { return available_; }
  // In the child, after no_new_privs: 0, or the errno of the load. Only system calls.
  int load() const noexcept;

 private:
  bool available_ = false;
  std::vector<sock_filter> program_;
};

}  // namespace vornapp_server
