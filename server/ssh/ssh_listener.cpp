/*
 * Sets libssh up once for the whole listener and makes an SshConnection from those settings for
 * each socket taken. The constructor reads or makes the host key first, because the bind is then
 * given the path of the key's file.
 */
#include "server/ssh/ssh_listener.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <stdexcept>

#include "server/core/session_log.h"
#include "server/ssh/ssh_connection.h"

namespace vornapp_server {

SshListener::SshListener(Reception& reception, const std::filesystem::path& state)
    : reception_(reception),
      key_(reception.setup().options.host_key.empty()
               ? SshHostKey(state)
               : SshHostKey::shared(reception.setup().options.host_key)),
      bind_(ssh_bind_new()) {
  if (!bind_) throw std::runtime_error("cannot set up SSH");
  bool read_system_configuration = false;
  if (ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_PROCESS_CONFIG, &read_system_configuration) !=
          SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HOSTKEY, key_.path().c_str()) != SSH_OK) {
    // The message is the bind's own, so it is copied before the bind is freed. The destructor does
    // not run when a constructor throws, hence the free here.
    const std::string why = ssh_get_error(bind_);
    ssh_bind_free(bind_);
    throw std::runtime_error("cannot use the SSH host key " + key_.path().string() + ": " + why);
  }
  log_line(std::string(key_.made() ? "made the SSH host key " : "SSH host key ") +
           key_.fingerprint() + " (" + key_.path().string() + ")");
}

SshListener::~SshListener() {
  ssh_bind_free(bind_);
}

void SshListener::take(boost::asio::ip::tcp::socket socket, AdmissionTicket connection) {
  // Declared outside the block so that start() runs with the lock already released.
  std::shared_ptr<SshConnection> connection_;
  {
    const std::lock_guard<std::mutex> one_at_a_time(taking_);
    connection_ = std::make_shared<SshConnection>(reception_, bind_, std::move(socket),
                                                  std::move(connection));
  }
  connection_->start();
}

}  // namespace vornapp_server
