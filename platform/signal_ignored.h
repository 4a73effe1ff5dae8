#pragma once

#include <csignal>

namespace vornapp {

// While it lives, `signal` is ignored; the earlier handling comes back afterwards.
class SignalIgnored {
 public:
  explicit SignalIgnored(int signal);
  ~SignalIgnored();
  SignalIgnored(const SignalIgnored&) = delete;
  SignalIgnored& operator=(const SignalIgnored&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

}  // namespace vornapp
