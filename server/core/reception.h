#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/core/admission.h"
#include "server/core/caller_address.h"
#include "server/core/event_loops.h"
#include "server/core/listener_kind.h"
#include "server/core/refusal_log.h"
#include "server/core/server_setup.h"

namespace vornapp_server {

class ProgramSession;

// Where every caller is received, whichever way in they came: each connection admitted or
// refused by its address (Admission), each session opened in one place (a place reserved,
// or the refusal logged and counted; the session made on its connection's loop and kept in
// that loop's list, for the stop), and the refusals' log. This is all a way in needs of the
// server around it. Safe from any loop: the admission table and the session numbers are
// shared, and each loop's list of its sessions is touched only on that loop.
class Reception {
 public:
  Reception(EventLoops& loops, ServerSetup setup);
  Reception(const Reception&) = delete;
  Reception& operator=(const Reception&) = delete;

  const ServerSetup& setup() const { return setup_; }
  const AdmissionLimits& limits() const { return admission_->limits(); }
  // Whether every place is taken, and whether `client` may still hand in an application
  // this hour: what the web page's first answer says.
  bool at_capacity() const { return admission_->full(); }
  bool may_apply(const boost::asio::ip::address& client) { return admission_->may_apply(client); }

  // The admission of a connection just accepted on a `kind` listener, or its refusal: the
  // socket closed at once, the refusal counted, its log line only now and then. Admitted by
  // the caller a balancer's PROXY header named (`proxied`), else by the socket's peer.
  std::optional<AdmissionTicket> admit(ListenerKind kind, boost::asio::ip::tcp::socket& socket,
                                       const std::optional<CallerAddress>& proxied = {});
  // Whether `peer` is one of --trust-proxy's.
  bool trusted(const boost::asio::ip::address& peer) const;
  // A session for `client` on the loop of `executor`, its connection's; or why there is none
  // (all_places_taken when --max-sessions run or the server is stopping, else the address's
  // own caps), already logged and counted. The connection attaches itself to the session.
  std::variant<std::shared_ptr<ProgramSession>, Refusal> open_session(
      ListenerKind kind, const boost::asio::ip::address& client,
      const boost::asio::any_io_executor& executor);
  // Counts a refusal and logs `text` for it, one line of each kind in a while (RefusalLog).
  void refused(Refusal why, std::string_view text);

  // The stop: no more sessions, each one ended by its own loop as if its caller had left;
  // `when_none_left` runs once the last place is given back (every caller told).
  void end_every_session(std::function<void()> when_none_left);
  // The refusals not yet told in the log, one line of each kind.
  std::vector<std::string> refusal_summary() { return refusal_log_.summary(); }
  int sessions() const { return admission_->sessions(); }
  // For the server's own end: a session that goes after it has no one to tell.
  void close() {
    admission_->close({});
    admission_->when_idle({});
  }
  // The drain's end: `idle` runs once no connection and no session is left (Admission).
  void when_idle(std::function<void()> idle) { admission_->when_idle(std::move(idle)); }

 private:
  EventLoops& loops_;
  ServerSetup setup_;
  std::shared_ptr<Admission> admission_;
  RefusalLog refusal_log_;
  std::atomic<unsigned long> next_session_{1};
  // One list a loop, each touched only on its own loop.
  std::vector<std::list<std::weak_ptr<ProgramSession>>> sessions_;
};

}  // namespace vornapp_server
