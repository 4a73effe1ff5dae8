#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/core/listener_kind.h"
#include "server/core/session_cause.h"

namespace vornapp_server {

// The ways a caller arrives, each counted apart, in the order of ListenerKind.
inline constexpr std::array<ListenerKind, LISTENERS.size()> LISTENER_KINDS = [] {
  std::array<ListenerKind, LISTENERS.size()> kinds{};
  for (std::size_t at = 0; at < LISTENERS.size(); ++at) kinds[at] = LISTENERS[at].kind;
  return kinds;
}();

// Why a caller was turned away before a session started: its connection closed at once, or
// its session refused.
enum class Refusal : std::uint8_t {
  origin_not_allowed,
  all_places_taken,
  handshake_failed,
  address_connections,   // its address has --max-connections-per-address open
  address_sessions,      // its address has --max-sessions-per-address running
  address_applications,  // its address handed in --max-applications-per-address-hour
  too_many_connections,  // the descriptors left are kept for the sessions running
  no_descriptors,        // none left at all: taken off the listener's queue and closed
  // A listener that takes the PROXY protocol (--proxy-protocol), from a trusted balancer:
  proxy_header_missing,     // its first bytes are no header, or none came in time
  proxy_header_malformed,   // a header no balancer sends
  proxy_header_truncated,   // a header begun, then the connection closed or the time passed
  proxy_header_untrusted,   // a header from an address not in --trust-proxy
  proxy_header_unexpected,  // a header on a listener that takes none
};
inline constexpr std::array<std::string_view, 13> REFUSAL_NAMES = {
    "origin_not_allowed",     "all_places_taken",       "handshake_failed",
    "address_connections",    "address_sessions",       "address_applications",
    "too_many_connections",   "no_descriptors",         "proxy_header_missing",
    "proxy_header_malformed", "proxy_header_truncated", "proxy_header_untrusted",
    "proxy_header_unexpected"};
static_assert(static_cast<std::size_t>(Refusal::proxy_header_unexpected) + 1 ==
                  REFUSAL_NAMES.size(),
              "every Refusal needs its name in REFUSAL_NAMES, in the same order");

// The server's counters and gauges in one place, written out in the Prometheus text format.
// Every update may come from any thread and costs one relaxed atomic addition on a slot of
// the calling thread's own (threads are spread over a few cache-line-sized shards, summed
// only when the metrics are read), so counting bytes as they flow stays cheap.
class Metrics {
 public:
  void session_started(ListenerKind listener);
  // Only for a session that was counted as started.
  void session_ended(ListenerKind listener, SessionCause how);
  void session_refused(Refusal why);
  // A connection that closed before it sent a byte (a balancer's TCP check): counted, never
  // logged, never handed to its way in.
  void probe(ListenerKind listener);
  // From the caller to the program, and from the program to the caller.
  void bytes_in(ListenerKind listener, std::uint64_t bytes);
  void bytes_out(ListenerKind listener, std::uint64_t bytes);
  // An application a session handed in: delivered to the inbox or kept for delivery.
  void application_received();
  // An application not accepted: its address had handed in its most for the hour.
  void application_refused();
  // Applications kept until the inbox takes them.
  void set_applications_pending(std::uint64_t count);
  // Which server this is, so that an operator can tell a restart or a version apart: its
  // version and instance tag (vornapp_build_info), and when it started, in seconds since the
  // epoch (process_start_time_seconds). Set once, before the metrics are read.
  void set_identity(std::string version, std::string instance, std::uint64_t started);

  // Every family with every series, zeros included, in the text format (version 0.0.4).
  std::string exposition() const;

  // What /healthz tells: empty while callers can be served, else why not in one word. Set
  // once before the metrics listener answers, and called on its loop.
  void set_health(std::function<std::string()> health) { health_ = std::move(health); }
  std::string health() const { return health_ ? health_() : std::string(); }

 private:
  // One listener's slots: started, bytes in, bytes out, then one per way of ending.
  static constexpr std::size_t STARTED = 0;
  static constexpr std::size_t BYTES_IN = 1;
  static constexpr std::size_t BYTES_OUT = 2;
  static constexpr std::size_t PROBES = 3;
  static constexpr std::size_t ENDED = 4;
  static constexpr std::size_t PER_LISTENER = ENDED + SESSION_CAUSE_NAMES.size();
  static constexpr std::size_t REFUSED = PER_LISTENER * LISTENER_KINDS.size();
  static constexpr std::size_t RECEIVED = REFUSED + REFUSAL_NAMES.size();
  static constexpr std::size_t APPLICATIONS_REFUSED = RECEIVED + 1;
  static constexpr std::size_t SLOTS = APPLICATIONS_REFUSED + 1;
  static constexpr std::size_t SHARDS = 16;

  struct alignas(64) Shard {
    std::array<std::atomic<std::uint64_t>, SLOTS> slots{};
  };

  static std::size_t slot(ListenerKind listener, std::size_t what) {
    return static_cast<std::size_t>(listener) * PER_LISTENER + what;
  }
  void add(std::size_t slot, std::uint64_t amount,
           std::memory_order order = std::memory_order_relaxed);
  std::uint64_t total(std::size_t slot, std::memory_order order = std::memory_order_relaxed) const;

  std::array<Shard, SHARDS> shards_{};
  std::atomic<std::uint64_t> applications_pending_{0};
  std::function<std::string()> health_;
  std::string version_;
  std::string instance_;
  std::uint64_t started_ = 0;
};

}  // namespace vornapp_server
