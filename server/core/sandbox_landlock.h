#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornapp_server {

// The Landlock layer of a program's sandbox: what the program may reach of the file system,
// the network and other processes. Planned once in the server for the ABI this kernel
// offers, then entered in each program's child between fork and exec with system calls only.
//
// The program may read the system's libraries and the terminal database (/usr, /lib*,
// /etc/terminfo, the loader's cache), its own /proc entry and the boot id, execute only
// itself, the dynamic loader and (for a script) the interpreter its "#!" line names, read and write
// /dev/tty and /dev/null, and read, write, make and remove files only in its own session folder (no
// folders, links, devices or sockets there). With ABI 4 it may bind and connect no TCP port; with
// ABI 6 it may signal no process and reach no abstract socket outside its own sandbox: not the
// server, not another session's program.
class LandlockPlan {
 public:
  // A path, and the rights the program has beneath it (or on it, for a file).
  struct Rule {
    std::string path;
    std::uint64_t access;
  };

  // The plan for this kernel's ABI (0 when it offers no Landlock: nothing to enter) and the
  // program `program`. `missing` gets what the kernel cannot confine, if anything.
  static LandlockPlan for_this_kernel(const std::string& program, std::string& missing);

  int abi() const { return abi_; }
  // In the child, after no_new_privs: confines it to the plan and `folder`, the session's.
  // 0, or the errno of the step that failed (the child then must not start the program).
  // Only system calls.
  int enter(const char* folder) const noexcept;

 private:
  int abi_ = 0;
  std::uint64_t handled_fs_ = 0;
  std::uint64_t handled_net_ = 0;
  std::uint64_t scoped_ = 0;
  std::uint64_t folder_access_ = 0;
  std::vector<Rule> rules_;
};

}  // namespace vornapp_server
