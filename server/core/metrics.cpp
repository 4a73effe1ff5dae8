/*
 * Counts server events in sharded atomic slots and writes them out as Prometheus text. Each
 * counting method works out a slot number and adds to it in the calling thread's shard; reading
 * sums that slot over the shards. Session ends are the exception to relaxed ordering: they are
 * released when counted and acquired when read, which keeps them consistent with the starts. The
 * pending gauge is a single atomic outside the shards, and the identity is plain data without a
 * lock, so it must be in place before exposition() can run on another thread.
 */
#include "server/core/metrics.h"

#include "server/core/exposition_format.h"

namespace vornapp_server {

namespace {

// Each thread takes the next shard the first time it counts anything.
std::size_t shard_of_this_thread(std::size_t shards) {
  static std::atomic<std::size_t> next{0};
  // Initialised once per thread, so the shared counter is touched only on a thread's first count.
  // With 16 shards the seventeenth thread draws 16 and lands on shard 0 beside the first, which is
  // why the slots must still be atomic.
  thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return mine % shards;
}

}  // namespace

void Metrics::add(std::size_t slot, std::uint64_t amount, std::memory_order order) {
  shards_[shard_of_this_thread(SHARDS)].slots[slot].fetch_add(amount, order);
}

// The shards are read one after another while others may be counting, so the sum is no snapshot of
// one instant; an addition missed now shows in the next reading.
std::uint64_t Metrics::total(std::size_t slot, std::memory_order order) const {
  std::uint64_t sum = 0;
  for (const Shard& shard : shards_) sum += shard.slots[slot].load(order);
  return sum;
}

void Metrics::session_started(ListenerKind listener) {
  // Slots lie listener by listener: for telnet, whose enum value is 1, this is PER_LISTENER +
  // STARTED, just past the web listener's block.
  add(slot(listener, STARTED), 1);
}

void Metrics::session_ended(ListenerKind listener, SessionCause how) {
  // Released, so that a reader who sees the end also sees the start it follows.
  add(slot(listener, ENDED + static_cast<std::size_t>(how)), 1, std::memory_order_release);
}

void Metrics::session_refused(Refusal why) {
  // Refusals have no listener dimension; they sit in one block after all the listeners' slots, so
  // all_places_taken (1) counts in REFUSED + 1.
  add(REFUSED + static_cast<std::size_t>(why), 1);
}

void Metrics::probe(ListenerKind listener) {
  add(slot(listener, PROBES), 1);
}

void Metrics::bytes_in(ListenerKind listener, std::uint64_t bytes) {
  add(slot(listener, BYTES_IN), bytes);
}

void Metrics::bytes_out(ListenerKind listener, std::uint64_t bytes) {
  add(slot(listener, BYTES_OUT), bytes);
}

void Metrics::application_received() {
  add(RECEIVED, 1);
}

void Metrics::application_refused() {
  add(APPLICATIONS_REFUSED, 1);
}

void Metrics::set_applications_pending(std::uint64_t count) {
  // A gauge is replaced, not added to, so the caller passes the whole current count each time and
  // no sharding is needed.
  applications_pending_.store(count, std::memory_order_relaxed);
}

void Metrics::set_identity(std::string version, std::string instance, std::uint64_t started) {
  version_ = std::move(version);
  instance_ = std::move(instance);
  started_ = started;
}

std::string Metrics::exposition() const {
  struct ListenerCounts {
    std::uint64_t started = 0;
    std::array<std::uint64_t, SESSION_CAUSE_NAMES.size()> ended{};
    std::uint64_t ended_total = 0;
  };
  // Ends are read before starts, so that no session shows as ended but not started.
  std::array<ListenerCounts, LISTENER_KINDS.size()> counts{};
  for (std::size_t listener = 0; listener < LISTENER_KINDS.size(); ++listener) {
    ListenerCounts& count = counts[listener];
    for (std::size_t how = 0; how < SESSION_CAUSE_NAMES.size(); ++how) {
      // The acquire pairs with the release in session_ended(): once an end is seen here, the start
      // that happened before it is visible to the later read of STARTED, even if another thread
      // counted it in another shard.
      count.ended[how] =
          total(slot(LISTENER_KINDS[listener], ENDED + how), std::memory_order_acquire);
      count.ended_total += count.ended[how];
    }
    // Must stay after the loop over the causes. Read first, say at 5 starts, it could miss a
    // session that then starts and ends, leaving 6 ends against 5 starts.
    count.started = total(slot(LISTENER_KINDS[listener], STARTED));
  }

  std::string out;
  write_metric_family(out, "vornapp_sessions_open", "gauge", "Sessions running now.");
  for (std::size_t listener = 0; listener < LISTENER_KINDS.size(); ++listener) {
    const ListenerCounts& count = counts[listener];
    // Open sessions are derived rather than counted: 12 starts and 9 ends give 3. The comparison
    // keeps the unsigned subtraction from wrapping to a huge number. A session that ends between
    // the two reads still shows as open until the next reading.
    const std::uint64_t open =
        count.started > count.ended_total ? count.started - count.ended_total : 0;
    write_metric_sample(out, "vornapp_sessions_open",
                        {{"listener", listener_name(LISTENER_KINDS[listener])}}, open);
  }
  write_metric_family(out, "vornapp_sessions_started_total", "counter", "Sessions started.");
  for (std::size_t listener = 0; listener < LISTENER_KINDS.size(); ++listener) {
    // Written from the values gathered above rather than read afresh, so within one answer the
    // open, started and ended series agree with each other.
    write_metric_sample(out, "vornapp_sessions_started_total",
                        {{"listener", listener_name(LISTENER_KINDS[listener])}},
                        counts[listener].started);
  }
  write_metric_family(out, "vornapp_sessions_ended_total", "counter",
                      "Sessions ended, by how they ended.");
  for (std::size_t listener = 0; listener < LISTENER_KINDS.size(); ++listener) {
    for (std::size_t how = 0; how < SESSION_CAUSE_NAMES.size(); ++how) {
      write_metric_sample(out, "vornapp_sessions_ended_total",
                          {{"listener", listener_name(LISTENER_KINDS[listener])},
                           {"cause", SESSION_CAUSE_NAMES[how]}},
                          counts[listener].ended[how]);
    }
  }
  write_metric_family(out, "vornapp_sessions_refused_total", "counter",
                      "Sessions refused before they started, by reason.");
  for (std::size_t why = 0; why < REFUSAL_NAMES.size(); ++why) {
    // Read at this moment, unlike the session counts, so refusals may include events slightly
    // newer than those.
    write_metric_sample(out, "vornapp_sessions_refused_total", {{"reason", REFUSAL_NAMES[why]}},
                        total(REFUSED + why));
  }
  write_metric_family(out, "vornapp_probes_total", "counter",
                      "Connections closed before they sent anything (health checks), not logged.");
  for (std::size_t listener = 0; listener < LISTENER_KINDS.size(); ++listener) {
    write_metric_sample(out, "vornapp_probes_total",
                        {{"listener", listener_name(LISTENER_KINDS[listener])}},
                        total(slot(LISTENER_KINDS[listener], PROBES)));
  }
  write_metric_family(out, "vornapp_applications_received_total", "counter",
                      "Applications sessions handed in, delivered to the inbox or kept for it.");
  write_metric_sample(out, "vornapp_applications_received_total", {}, total(RECEIVED));
  write_metric_family(out, "vornapp_applications_refused_total", "counter",
                      "Applications not accepted, their address having handed in its most for "
                      "the hour.");
  write_metric_sample(out, "vornapp_applications_refused_total", {}, total(APPLICATIONS_REFUSED));
  write_metric_family(out, "vornapp_applications_pending", "gauge",
                      "Applications kept until the inbox can take them.");
  write_metric_sample(out, "vornapp_applications_pending", {},
                      applications_pending_.load(std::memory_order_relaxed));
  write_metric_family(out, "vornapp_session_bytes_total", "counter",
                      "Bytes from callers to their programs (in) and back (out).");
  for (std::size_t listener = 0; listener < LISTENER_KINDS.size(); ++listener) {
    const auto which = LISTENER_KINDS[listener];
    write_metric_sample(
        out, "vornapp_session_bytes_total",
        {{"listener", listener_name(LISTENER_KINDS[listener])}, {"direction", "in"}},
        total(slot(which, BYTES_IN)));
    write_metric_sample(
        out, "vornapp_session_bytes_total",
        {{"listener", listener_name(LISTENER_KINDS[listener])}, {"direction", "out"}},
        total(slot(which, BYTES_OUT)));
  }
  write_metric_family(out, "vornapp_build_info", "gauge",
                      "The server's version and instance tag, as labels; always 1.");
  // The value carries nothing; the information is in the labels, and the constant 1 lets a query
  // join them to other series by multiplication.
  write_metric_sample(out, "vornapp_build_info", {{"version", version_}, {"instance", instance_}},
                      1);
  write_metric_family(out, "process_start_time_seconds", "gauge",
                      "When the server started, in seconds since the epoch.");
  write_metric_sample(out, "process_start_time_seconds", {}, started_);
  return out;
}

}  // namespace vornapp_server
