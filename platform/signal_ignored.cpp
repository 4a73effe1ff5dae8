/*
 * One sigaction call both ignores the signal and saves the handling the destructor reinstates, so
 * nested guards must unwind in reverse.
 */
#include "platform/signal_ignored.h"

namespace vornapp {

SignalIgnored::SignalIgnored(int signal) : signal_(signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(signal_, &ignore, &previous_);
}

SignalIgnored::~SignalIgnored() {
  ::sigaction(signal_, &previous_, nullptr);
}

}  // namespace vornapp
