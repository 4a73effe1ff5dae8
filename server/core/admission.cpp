/*
 * Counts what each client address and the whole server have in use, and turns callers away once a
 * limit is reached. An admit call checks the limits and raises the counts under one mutex, then
 * returns a ticket; destroying or reassigning the ticket lowers the same counts through give_back.
 * Per-address counts live in a table keyed by AddressKey, whose entries are dropped once they hold
 * nothing. Applications are never handed back: they are times that age out after
 * APPLICATION_WINDOW.
 */
#include "server/core/admission.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vornapp_server {

namespace ip = boost::asio::ip;

namespace {

// How often the whole table is swept of what is over the hour.
constexpr std::chrono::minutes SWEEP_EVERY{1};

}  // namespace

// Unwraps an IPv4-mapped IPv6 address, so that a caller seen through a dual-stack socket shares
// the counts of its plain IPv4 address.
ip::address plain_address(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

// An IPv4 address keeps all four bytes, but an IPv6 one only its first eight, so all hosts of one
// /64 network share an entry and its limits.
AddressKey address_key(const ip::address& address) {
  const ip::address plain = plain_address(address);
  AddressKey key{};
  if (plain.is_v4()) {
    const ip::address_v4::bytes_type bytes = plain.to_v4().to_bytes();
    std::ranges::copy(bytes, key.begin());
    key[15] = 4;  // never the same as an IPv6 network's key, whose last eight bytes are zero
    return key;
  }
  const ip::address_v6::bytes_type bytes = plain.to_v6().to_bytes();
  std::copy_n(bytes.begin(), 8, key.begin());
  return key;
}

std::size_t descriptor_budget(std::size_t limit, int sessions) {
  const auto places = static_cast<std::size_t>(std::max(sessions, 0));
  const std::size_t kept = RESERVED_DESCRIPTORS + places * SESSION_DESCRIPTORS;
  // Testing before subtracting keeps the unsigned result from wrapping. The budget is never below
  // one descriptor per place: with 20 sessions and a limit no larger than `kept`, it is 20.
  return std::max(limit > kept ? limit - kept : 0, places);
}

std::string refusal_reason(Refusal why, const AdmissionLimits& limits) {
  switch (why) {
    case Refusal::all_places_taken:
      return "all " + std::to_string(limits.sessions) + " places taken";
    case Refusal::address_connections:
      return "its address has " + std::to_string(limits.connections_per_address) +
             " connections open";
    case Refusal::address_sessions:
      return "its address has " + std::to_string(limits.sessions_per_address) + " sessions open";
    case Refusal::address_applications:
      return "its address handed in " + std::to_string(limits.applications_per_address_hour) +
             " applications within the hour";
    case Refusal::too_many_connections:
      return "the descriptors left are kept for the sessions";
    case Refusal::no_descriptors:
      return "no descriptor left";
    case Refusal::origin_not_allowed:
      return "origin not allowed";
    case Refusal::handshake_failed:
      return "WebSocket handshake failed";
    case Refusal::proxy_header_missing:
      return "no PROXY header from a trusted balancer";
    case Refusal::proxy_header_malformed:
      return "a malformed PROXY header";
    case Refusal::proxy_header_truncated:
      return "its PROXY header cut short";
    case Refusal::proxy_header_untrusted:
      return "a PROXY header from an address not trusted (--trust-proxy)";
    case Refusal::proxy_header_unexpected:
      return "a PROXY header on a listener that takes none (--proxy-protocol)";
  }
  return "refused";
}

// Hashes the raw bytes; zero bytes count too, because the view is given its length.
std::size_t Admission::KeyHash::operator()(const AddressKey& key) const noexcept {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// --- Tickets ---

AdmissionTicket::AdmissionTicket(std::shared_ptr<Admission> owner, Kind kind, ip::address client,
                                 std::size_t descriptors, bool per_address)
    : owner_(std::move(owner)),
      kind_(kind),
      client_(std::move(client)),
      descriptors_(descriptors),
      per_address_(per_address) {}

// Moving empties the other ticket's owner_, which marks it as having nothing to return, so the
// counts are lowered once however often a ticket moves.
AdmissionTicket::AdmissionTicket(AdmissionTicket&& other) noexcept
    : owner_(std::move(other.owner_)),
      kind_(other.kind_),
      client_(std::move(other.client_)),
      descriptors_(other.descriptors_),
      per_address_(other.per_address_),
      caller_(std::move(other.caller_)) {}

AdmissionTicket& AdmissionTicket::operator=(AdmissionTicket&& other) noexcept {
  if (this != &other) {
    // What this ticket held goes back before it takes over the other's, or those counts would stay
    // raised for good.
    give_back();
    owner_ = std::move(other.owner_);
    kind_ = other.kind_;
    client_ = other.client_;
    descriptors_ = other.descriptors_;
    per_address_ = other.per_address_;
    caller_ = other.caller_;
  }
  return *this;
}

AdmissionTicket::~AdmissionTicket() {
  give_back();
}

void AdmissionTicket::give_back() noexcept {
  // Emptying owner_ first makes a second call do nothing, and the local pointer keeps the
  // Admission alive until the call returns.
  if (const std::shared_ptr<Admission> owner = std::exchange(owner_, nullptr)) {
    owner->give_back(kind_, client_, descriptors_, per_address_);
  }
}

// --- The table ---

AdmissionTicket Admission::ticket(AdmissionTicket::Kind kind, const ip::address& client,
                                  std::size_t descriptors, bool per_address) {
  // The Admission must already be held by a shared_ptr, or shared_from_this throws.
  return {shared_from_this(), kind, plain_address(client), descriptors, per_address};
}

// Call with the mutex held. The entry is created if absent, so a caller that adds nothing to it
// must follow with forget_if_idle. The sweep comes first because it may erase this very entry.
Admission::Counts& Admission::counts_of(const ip::address& client, Clock::time_point now) {
  sweep(now);
  Counts& counts = table_[address_key(client)];
  while (!counts.applications.empty() && now - counts.applications.front() >= APPLICATION_WINDOW) {
    counts.applications.pop_front();
  }
  return counts;
}

void Admission::sweep(Clock::time_point now) {
  // At most one pass a minute, as it walks the whole table under the mutex. It reaches addresses
  // that never call again, which counts_of would not trim.
  if (now - last_sweep_ < SWEEP_EVERY) return;
  last_sweep_ = now;
  for (auto entry = table_.begin(); entry != table_.end();) {
    std::deque<Clock::time_point>& applications = entry->second.applications;
    while (!applications.empty() && now - applications.front() >= APPLICATION_WINDOW) {
      applications.pop_front();
    }
    // Taken before forget_if_idle, which may erase the entry and invalidate its iterator.
    const auto next = std::next(entry);
    forget_if_idle(entry);
    entry = next;
  }
}

void Admission::forget_if_idle(Table::iterator entry) {
  const Counts& counts = entry->second;
  if (counts.connections == 0 && counts.sessions == 0 && counts.applications.empty()) {
    table_.erase(entry);
  }
}

Admission::Admitted Admission::admit_connection(const ip::address& peer, std::size_t descriptors,
                                                bool per_address, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  // Checked before any count is raised, so a refusal has nothing to undo. With 95 in use of 100, a
  // request for 5 passes and one for 6 is refused.
  if (descriptors_ + descriptors > limits_.connection_descriptors) {
    return Refusal::too_many_connections;
  }
  if (per_address) {
    Counts& counts = counts_of(peer, now);
    if (counts.connections >= limits_.connections_per_address) {
      // With a limit of zero the entry just created is empty and goes again; otherwise its open
      // connections keep it.
      forget_if_idle(table_.find(address_key(peer)));
      return Refusal::address_connections;
    }
    ++counts.connections;
  }
  descriptors_ += descriptors;
  return ticket(AdmissionTicket::Kind::connection, peer, descriptors, per_address);
}

Admission::Admitted Admission::admit_session(const ip::address& client, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  // A closed Admission gives the same answer as a full one, before the table is touched.
  if (closed_ || sessions_ >= limits_.sessions) return Refusal::all_places_taken;
  Counts& counts = counts_of(client, now);
  Refusal refusal{};
  bool refused = true;
  if (counts.sessions >= limits_.sessions_per_address) {
    refusal = Refusal::address_sessions;
  } else if (std::cmp_greater_equal(counts.applications.size(),
                                    limits_.applications_per_address_hour)) {
    // With a limit of 3, an address with three applications inside the window gets no session
    // until the oldest expires.
    refusal = Refusal::address_applications;
  } else {
    refused = false;
  }
  if (refused) {
    forget_if_idle(table_.find(address_key(client)));
    return refusal;
  }
  ++counts.sessions;
  ++sessions_;
  // A session ticket charges no descriptors, only a place and its address's session count.
  return ticket(AdmissionTicket::Kind::session, client, 0, true);
}

// Only asks, reserving nothing: another session of the same address may use up the allowance
// meanwhile, so accept_application checks again.
bool Admission::may_apply(const ip::address& client, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const bool may = std::cmp_less(counts_of(client, now).applications.size(),
                                 limits_.applications_per_address_hour);
  forget_if_idle(table_.find(address_key(client)));
  return may;
}

bool Admission::accept_application(const ip::address& client, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  Counts& counts = counts_of(client, now);
  if (std::cmp_greater_equal(counts.applications.size(), limits_.applications_per_address_hour)) {
    forget_if_idle(table_.find(address_key(client)));
    return false;
  }
  // Checked and recorded under one lock, so two simultaneous applications cannot both take the
  // last slot.
  counts.applications.push_back(now);
  return true;
}

void Admission::give_back(AdmissionTicket::Kind kind, const ip::address& client,
                          std::size_t descriptors, bool per_address) noexcept {
  // Callbacks are moved out under the lock and run after it, so they may call back into Admission
  // without deadlocking. They must not throw, since this function is noexcept.
  std::function<void()> none_left;
  std::function<void()> idle;
  {
    const std::lock_guard lock(mutex_);
    descriptors_ -= descriptors;
    if (kind == AdmissionTicket::Kind::session) --sessions_;
    if (per_address) {
      const auto entry = table_.find(address_key(client));
      if (entry != table_.end()) {
        if (kind == AdmissionTicket::Kind::session) {
          --entry->second.sessions;
        } else {
          --entry->second.connections;
        }
        forget_if_idle(entry);
      }
    }
    if (closed_ && sessions_ == 0 && kind == AdmissionTicket::Kind::session) {
      none_left = std::exchange(when_none_left_, nullptr);
    }
    // Connections still holding descriptors put this off, even when no session is left.
    if (sessions_ == 0 && descriptors_ == 0) idle = std::exchange(when_idle_, nullptr);
  }
  if (none_left) none_left();
  if (idle) idle();
}

// Runs `idle` at once if nothing is held, otherwise leaves it for the give_back that brings both
// totals to zero. It replaces an earlier callback, and an empty one just clears it.
void Admission::when_idle(std::function<void()> idle) {
  {
    const std::lock_guard lock(mutex_);
    if (sessions_ > 0 || descriptors_ > 0 || !idle) {
      when_idle_ = std::move(idle);
      return;
    }
    when_idle_ = nullptr;
  }
  idle();
}

// Stops new sessions but not new connections, as admit_connection does not look at closed_. With
// no session open the callback runs here, on the calling thread.
void Admission::close(std::function<void()> when_none_left) {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    if (sessions_ > 0 || !when_none_left) {
      when_none_left_ = std::move(when_none_left);
      return;
    }
  }
  when_none_left();
}

int Admission::sessions() const {
  const std::lock_guard lock(mutex_);
  return sessions_;
}

// The answer may be out of date once the lock is released; admit_session decides for itself.
bool Admission::full() const {
  const std::lock_guard lock(mutex_);
  return closed_ || sessions_ >= limits_.sessions;
}

// May include addresses whose applications have expired but which no sweep has reached yet.
std::size_t Admission::addresses() const {
  const std::lock_guard lock(mutex_);
  return table_.size();
}

}  // namespace vornapp_server
