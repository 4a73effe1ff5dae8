/*
 * Swaps the held descriptor for the one accept4 needs, then takes it back, all under one lock so
 * that two threads never close the same spare.
 */
#include "server/core/descriptor_reserve.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornapp_server {

namespace {

int open_spare() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

DescriptorReserve::DescriptorReserve() : spare_(open_spare()) {}

DescriptorReserve::~DescriptorReserve() {
  if (spare_ >= 0) ::close(spare_);
}

bool DescriptorReserve::drop_one(int listening) {
  const std::lock_guard lock(mutex_);
  if (spare_ >= 0) ::close(spare_);
  const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection >= 0) ::close(connection);
  // If this fails, spare_ is negative and the next call skips the close.
  spare_ = open_spare();
  return connection >= 0;
}

}  // namespace vornapp_server
