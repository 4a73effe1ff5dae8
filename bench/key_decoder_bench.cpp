// How fast the key decoder turns input into events: a 100 KB paste of text, the same fed in
// 4 KB reads, and a stream of keyboard protocol key reports. Prints nanoseconds per byte and
// per event, and the most bytes the decoder held.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/terminal/key_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double nanoseconds = 0;
  long events = 0;
  std::size_t most_held = 0;
};

// Decodes `input`, fed `chunk` bytes at a time and pulled dry after each feed.
Figures run(const std::string& input, std::size_t chunk) {
  Figures figures;
  const auto start = Clock::now();
  vornapp::KeyDecoder decoder;
  for (std::size_t offset = 0; offset < input.size(); offset += chunk) {
    decoder.feed(std::string_view(input).substr(offset, chunk), vornapp::Nanoseconds{0});
    figures.most_held = std::max(figures.most_held, decoder.pending_bytes());
    while (decoder.next(vornapp::Nanoseconds{0})) ++figures.events;
  }
  figures.nanoseconds = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return figures;
}

void report(const char* name, const std::string& input, std::size_t chunk) {
  constexpr int ROUNDS = 20;
  Figures best = run(input, chunk);
  for (int round = 1; round < ROUNDS; ++round) {
    const Figures figures = run(input, chunk);
    if (figures.nanoseconds < best.nanoseconds) best = figures;
  }
  std::printf("%-34s %8zu bytes %7ld events %7.2f ns/byte %7.1f ns/event  held at most %zu bytes\n",
              name, input.size(), best.events, best.nanoseconds / static_cast<double>(input.size()),
              best.nanoseconds / static_cast<double>(best.events), best.most_held);
}

}  // namespace

int main() {
  std::string text;
  while (text.size() < 100'000) text += "Handle: Z\xC3\xA9ro, BBS +1 555 0100\r";
  std::string protocol;
  while (protocol.size() < 100'000) protocol += "\x1b[104;;104u\x1b[57407;129;56u\x1b[1;2B";

  std::printf("best of 20 runs\n");
  report("paste, fed at once", text, text.size());
  report("paste, fed in 4 KB reads", text, 4096);
  report("protocol key reports, 4 KB reads", protocol, 4096);
  return 0;
}
