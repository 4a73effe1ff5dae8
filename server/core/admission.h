#pragma once

#include <array>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

#include "server/core/caller_address.h"
#include "server/core/metrics.h"

namespace vornapp_server {

// What one client is counted by: an IPv4 address, or an IPv6 address's first 64 bits (what
// one host or one household is given: a client can choose among the rest at will).
using AddressKey = std::array<unsigned char, 16>;
AddressKey address_key(const boost::asio::ip::address& address);

// An IPv4 address written as IPv6 (::ffff:192.0.2.7) as the IPv4 address it is; any other
// as it is.
boost::asio::ip::address plain_address(const boost::asio::ip::address& address);

// How much one client address, and all of them together, may hold at once.
struct AdmissionLimits {
  int sessions = 20;  // of every listener together (--max-sessions)
  int connections_per_address = 16;
  int sessions_per_address = 4;
  int applications_per_address_hour = 10;
  // Descriptors the connections of every listener may hold together (descriptor_budget).
  std::size_t connection_descriptors = std::numeric_limits<std::size_t>::max();
};

// Descriptors kept for what is not a caller's connection: standard input, output and error,
// the listeners, the event loops, the spare (DescriptorReserve), the metrics listener's
// connections, and the few a session opens while it starts (its directory, the files it
// copies, its pty's other side, the exec report's pipe).
inline constexpr std::size_t RESERVED_DESCRIPTORS = 128;
// What a session holds beside its connection: its pty and its program's exit notice.
inline constexpr std::size_t SESSION_DESCRIPTORS = 2;

// The descriptors the callers' connections may hold under a limit of `limit` open files,
// so that `sessions` sessions still have theirs: at least one for each session's connection.
std::size_t descriptor_budget(std::size_t limit, int sessions);

// Why a caller was refused, in the log's words: "all 20 places taken", "its address has 4
// sessions open" ...
std::string refusal_reason(Refusal why, const AdmissionLimits& limits);

class Admission;

// A connection or a session one client holds, given back (to the counts of its address and
// to the server's) when it goes. It may outlive the server: it holds the counts it gives
// back to.
class AdmissionTicket {
 public:
  AdmissionTicket(AdmissionTicket&& other) noexcept;
  AdmissionTicket& operator=(AdmissionTicket&& other) noexcept;
  AdmissionTicket(const AdmissionTicket&) = delete;
  AdmissionTicket& operator=(const AdmissionTicket&) = delete;
  ~AdmissionTicket();

  // The client's address (behind a trusted proxy, the address its header named).
  const boost::asio::ip::address& client() const { return client_; }
  // A connection's two ends as its way in tells them (behind a balancer, its header's).
  const CallerAddress& caller() const { return caller_; }
  void set_caller(const CallerAddress& caller) { caller_ = caller; }

 private:
  friend class Admission;
  enum class Kind : std::uint8_t { connection, session };
  AdmissionTicket(std::shared_ptr<Admission> owner, Kind kind, boost::asio::ip::address client,
                  std::size_t descriptors, bool per_address);
  void give_back() noexcept;

  std::shared_ptr<Admission> owner_;
  Kind kind_;
  boost::asio::ip::address client_;
  std::size_t descriptors_;
  bool per_address_;
  CallerAddress caller_;
};

// Who may come in: one table for the whole server, safe from any thread (one mutex; every
// call is once a connection, a session or an application, never once a byte). Per client
// address it counts the connections open, the sessions running and the applications
// accepted in the last hour, so that no one address can take every place; together it
// counts the sessions (--max-sessions) and the descriptors the connections hold. An address
// stays in the table only while it holds something or has applications within the hour, so
// the table is as large as the crowd, not as the history. Time comes in from the caller.
class Admission : public std::enable_shared_from_this<Admission> {
 public:
  using Clock = std::chrono::steady_clock;
  using Admitted = std::variant<AdmissionTicket, Refusal>;
  static constexpr std::chrono::hours APPLICATION_WINDOW{1};

  explicit Admission(AdmissionLimits limits) : limits_(limits) {}

  // A connection from `peer` holding `descriptors`; refused past the address's cap
  // (address_connections) or once the connections would eat into what the sessions need
  // (too_many_connections). A trusted proxy's connections (`per_address` false) carry many
  // clients: only the server's own budget counts them.
  Admitted admit_connection(const boost::asio::ip::address& peer, std::size_t descriptors,
                            bool per_address, Clock::time_point now = Clock::now());
  // A session for `client`: refused once the server stops or every place is taken
  // (all_places_taken), past the address's own cap (address_sessions), or when the address
  // handed in its most applications within the hour (address_applications).
  Admitted admit_session(const boost::asio::ip::address& client,
                         Clock::time_point now = Clock::now());
  // Whether `client` may still hand in an application this hour.
  bool may_apply(const boost::asio::ip::address& client, Clock::time_point now = Clock::now());
  // Counts an application `client` handed in; false, and not counted, when its address has
  // had its most accepted within the hour: the application is not accepted.
  bool accept_application(const boost::asio::ip::address& client,
                          Clock::time_point now = Clock::now());

  // From now on no session is admitted; `when_none_left` is called once no session holds a
  // place (at once if none does), on the thread that gives the last one back. An empty
  // function forgets the one given before (the server goes).
  void close(std::function<void()> when_none_left);
  // `idle` is called once no connection and no session is held (at once if none is), on the
  // thread that gives the last one back: the drain's end. An empty function forgets it.
  void when_idle(std::function<void()> idle);

  int sessions() const;
  bool full() const;
  // Addresses in the table, for the tests.
  std::size_t addresses() const;
  const AdmissionLimits& limits() const { return limits_; }

 private:
  friend class AdmissionTicket;
  struct Counts {
    int connections = 0;
    int sessions = 0;
    std::deque<Clock::time_point> applications;  // accepted, oldest first, within the hour
  };
  struct KeyHash {
    std::size_t operator()(const AddressKey& key) const noexcept;
  };
  using Table = std::unordered_map<AddressKey, Counts, KeyHash>;

  void give_back(AdmissionTicket::Kind kind, const boost::asio::ip::address& client,
                 std::size_t descriptors, bool per_address) noexcept;
  // The address's counts with its applications older than the hour dropped.
  Counts& counts_of(const boost::asio::ip::address& client, Clock::time_point now);
  // Drops what is over the hour from every address now and then, and idle addresses.
  void sweep(Clock::time_point now);
  void forget_if_idle(Table::iterator entry);
  AdmissionTicket ticket(AdmissionTicket::Kind kind, const boost::asio::ip::address& client,
                         std::size_t descriptors, bool per_address);

  const AdmissionLimits limits_;
  mutable std::mutex mutex_;
  Table table_;
  std::size_t descriptors_ = 0;
  int sessions_ = 0;
  bool closed_ = false;
  std::function<void()> when_none_left_;
  std::function<void()> when_idle_;
  Clock::time_point last_sweep_{};
};

}  // namespace vornapp_server
