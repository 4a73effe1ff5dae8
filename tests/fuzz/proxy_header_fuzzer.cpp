// Any first bytes of a connection, split anywhere, into the PROXY header parser: it must
// never crash, never take a byte past the header's end, ask only for bytes it then takes,
// and come to the same end however the bytes were split.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "server/proxy_protocol/proxy_header.h"

namespace {

using vornapp_server::ProxyHeaderParser;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool as_asked = input.ConsumeBool();
  const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();

  ProxyHeaderParser whole;
  const std::size_t taken_whole = whole.feed(bytes);
  check(taken_whole <= bytes.size());
  check(whole.state() != ProxyHeaderParser::State::more || taken_whole == bytes.size());
  check(taken_whole <= ProxyHeaderParser::V2_FIXED + ProxyHeaderParser::V2_MAX_VARIABLE);

  // The same bytes a piece at a time: as a reader takes them (no more than wanted), or in
  // pieces of a size taken from the bytes themselves.
  ProxyHeaderParser split;
  std::size_t at = 0;
  while (at < bytes.size() && split.state() == ProxyHeaderParser::State::more) {
    const std::size_t wanted = split.wanted();
    check(wanted > 0);
    const std::size_t piece = as_asked ? wanted : 1 + bytes[at] % 7;
    const std::size_t given = std::min(piece, bytes.size() - at);
    const std::size_t taken = split.feed(std::span(bytes).subspan(at, given));
    // A reader that takes only what is wanted never reads past a header that is whole; what
    // it reads past a fault goes with the connection.
    if (as_asked && split.state() != ProxyHeaderParser::State::failed) check(taken == given);
    at += taken;
    if (taken < given) break;
  }
  check(at == taken_whole);
  check(split.state() == whole.state());
  if (whole.state() == ProxyHeaderParser::State::done) {
    check(split.connection() == whole.connection());
    check(split.wanted() == 0);
  }
  if (whole.state() == ProxyHeaderParser::State::failed) check(split.fault() == whole.fault());
  return 0;
}
