// A listener that finds no descriptor left still takes a waiting connection off its queue
// and closes it, with the spare, and keeps the spare for the next time.
#include "server/core/descriptor_reserve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vornapp_server {
namespace {

// A loopback listener on a free port, and a client connected to it.
struct Pair {
  int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int client = -1;

  Pair() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listening, any, length) != 0 || ::listen(listening, 8) != 0 ||
        ::getsockname(listening, any, &length) != 0) {
      return;
    }
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, any, length) != 0) client = -1;
  }
  ~Pair() {
    ::close(client);
    ::close(listening);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
};

// Whether the server side has closed the client's connection.
bool closed_by_server(int client) {
  pollfd ready{client, POLLIN, 0};
  char byte = 0;
  return ::poll(&ready, 1, 5000) == 1 && ::recv(client, &byte, 1, 0) <= 0;
}

TEST(DescriptorReserve, AListenerOutOfDescriptorsStillClosesWhatWaits) {
  Pair first;
  Pair second;
  ASSERT_GE(first.client, 0);
  ASSERT_GE(second.client, 0);
  DescriptorReserve reserve;

  // Every descriptor taken, as under a flood at the limit.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit before = limit;
  limit.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> taken;
  for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
    taken.push_back(descriptor);
  }
  EXPECT_EQ(::accept4(first.listening, nullptr, nullptr, SOCK_CLOEXEC), -1);
  EXPECT_EQ(errno, EMFILE);

  EXPECT_TRUE(reserve.drop_one(first.listening));
  EXPECT_TRUE(closed_by_server(first.client));
  // The spare is taken again, so the next one goes the same way.
  EXPECT_EQ(::open("/dev/null", O_RDONLY | O_CLOEXEC), -1);
  EXPECT_TRUE(reserve.drop_one(second.listening));
  EXPECT_TRUE(closed_by_server(second.client));
  EXPECT_FALSE(reserve.drop_one(second.listening));  // nothing waits

  for (const int descriptor : taken) ::close(descriptor);
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace vornapp_server
