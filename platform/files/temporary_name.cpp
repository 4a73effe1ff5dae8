#include "platform/files/temporary_name.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace vornapp {

std::string temporary_name(const std::string& name) {
  static unsigned counter = 0;
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld-%u-%016llx", static_cast<long>(::getpid()), counter++,
                static_cast<unsigned long long>(random));
  return "." + name + suffix;
}

}  // namespace vornapp
