/*
 * Makes temporary file names that record their writer's process, start and machine, and parses
 * such names back into the writer. The parser mirrors the format field by field, so the two must
 * change together.
 */
#include "platform/files/temporary_name.h"

#include <sys/random.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace vornapp {

namespace {

constexpr std::size_t HEX_DIGITS = 16;

// Takes a number in `base` from the front of `text`, of exactly `digits` digits if given, then
// `separator` unless it is 0; false if they are not there.
template <typename Number>
bool take(std::string_view& text, Number& number, int base, char separator,
          std::size_t digits = 0) {
  const char* const end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, number, base);
  const auto length = static_cast<std::size_t>(last - text.data());
  // For "12-345-", the number 12 has length 2 and "345-" is left once the separator is taken. A
  // fixed digit count also refuses shorter or longer fields.
  if (error != std::errc{} || length == 0 || (digits != 0 && length != digits)) return false;
  text.remove_prefix(length);
  if (separator == 0) return true;
  if (text.empty() || text.front() != separator) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::string temporary_name(const std::string& name, const TemporaryWriter& writer) {
  // Keeps successive names of one process apart even if their random parts were equal.
  static unsigned counter = 0;
  std::uint64_t random = 0;
  // Without blocking, this can fail before the system's random pool is ready; the clock then
  // stands in.
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char suffix[128];
  // For "a.txt", process 12, start 345 and machine 0xab, the name begins
  // ".a.txt.12-345-00000000000000ab-".
  std::snprintf(suffix, sizeof suffix, ".%ld-%llu-%016llx-%u-%016llx", writer.process,
                writer.started, static_cast<unsigned long long>(writer.machine), counter++,
                static_cast<unsigned long long>(random));
  return "." + name + suffix;
}

std::optional<TemporaryWriter> writer_of(std::string_view entry, std::string_view name) {
  if (!entry.starts_with('.')) return std::nullopt;
  entry.remove_prefix(1);
  // A longer name that shares the prefix fails later: for "a.txt", ".a.txt.bak.12-" leaves
  // "bak.12-", which is no number.
  if (!entry.starts_with(name)) return std::nullopt;
  entry.remove_prefix(name.size());
  if (!entry.starts_with('.')) return std::nullopt;
  entry.remove_prefix(1);
  TemporaryWriter writer;
  // Read as unsigned, so that a minus sign is refused.
  unsigned long process = 0;
  unsigned count = 0;
  std::uint64_t random = 0;
  if (!take(entry, process, 10, '-') || !take(entry, writer.started, 10, '-') ||
      !take(entry, writer.machine, 16, '-', HEX_DIGITS) || !take(entry, count, 10, '-') ||
      !take(entry, random, 16, 0, HEX_DIGITS) || !entry.empty()) {
    return std::nullopt;
  }
  writer.process = static_cast<long>(process);
  return writer;
}

}  // namespace vornapp
