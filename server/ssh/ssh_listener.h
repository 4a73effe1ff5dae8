#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <mutex>

#include "server/core/admission.h"
#include "server/core/reception.h"
#include "server/core/way_in.h"
#include "server/ssh/ssh_host_key.h"

struct ssh_bind_struct;

namespace vornapp_server {

// The SSH way in, the listener's side that lasts: the host key (made at the first start in the
// state folder, its fingerprint in the log) and libssh's server settings, from which each accepted
// connection gets an SshConnection of its own. The system's libssh configuration files are not
// read: the server's settings are its own.
class SshListener : public WayIn {
 public:
  // Throws std::runtime_error when the host key cannot be had.
  SshListener(Reception& reception, const std::filesystem::path& state);
  ~SshListener() override;
  SshListener(const SshListener&) = delete;
  SshListener& operator=(const SshListener&) = delete;

  void take(boost::asio::ip::tcp::socket socket, AdmissionTicket connection) override;

 private:
  Reception& reception_;
  SshHostKey key_;
  ssh_bind_struct* bind_;
  // Every loop's connections are made from the one bind, which libssh reads, and fills in
  // with the host key at its first connection: one connection is made from it at a time.
  std::mutex taking_;
};

}  // namespace vornapp_server
