// Random terminal input in random bursts at random times: the decoder must never crash or
// hang, must hold no more than one unfinished sequence once everything complete has been
// pulled, and must let that go by its deadline.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/terminal/input_token.h"
#include "platform/terminal/key_decoder.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  FuzzedDataProvider input(data, size);
  // The local or the remote wait for a sequence's rest, and either character set.
  const bool remote = input.ConsumeBool();
  vornapp::KeyDecoder decoder(
      remote ? vornapp::REMOTE_ESCAPE_TIMEOUT : vornapp::ESCAPE_TIMEOUT,
      input.ConsumeBool() ? vornapp::CharacterSet::cp437 : vornapp::CharacterSet::utf8);
  const int longest_step = remote ? 200 : 60;
  vornapp::Nanoseconds now = 0ns;
  while (input.remaining_bytes() > 0) {
    // Steps below and above the ESC timeout, down to none at all.
    now += std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, longest_step));
    const std::string burst = input.ConsumeRandomLengthString(300);
    decoder.feed(burst, now);

    // Pull some items, or all of them.
    const int pulls = input.ConsumeIntegralInRange<int>(0, 8);
    bool drained = false;
    for (int pull = 0; pull < pulls || pulls == 8; ++pull) {
      if (!decoder.next(now)) {
        drained = true;
        break;
      }
    }
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {  // typed-ahead keys thrown away
      decoder.discard();
      check(decoder.pending_bytes() == 0 && !decoder.deadline() && !decoder.next(now));
      continue;
    }
    if (!drained) continue;

    // Drained: at most one unfinished sequence is left, and it has a deadline to come.
    check(decoder.pending_bytes() <= vornapp::MAX_SEQUENCE_BYTES);
    const std::optional<vornapp::Nanoseconds> deadline = decoder.deadline();
    check(deadline.has_value() == (decoder.pending_bytes() > 0));
    if (deadline && input.ConsumeBool()) {
      check(*deadline > now);
      now = *deadline;
      while (decoder.next(now)) {
      }
      check(decoder.pending_bytes() == 0);
      check(!decoder.deadline());
    }
  }
  return 0;
}
