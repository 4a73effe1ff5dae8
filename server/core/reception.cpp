/*
 * Decides over connections and sessions by asking one shared Admission, and turns each refusal
 * into a metric and, at times, a log line. A connection goes through admit and carries away a
 * ticket; a session goes through open_session, which makes it for its connection's loop and notes
 * it in that loop's list. end_every_session walks those lists at the stop. The lists have no lock,
 * so open_session has to run on the loop its executor belongs to.
 */
#include "server/core/reception.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "server/core/client_address.h"
#include "server/core/metrics.h"
#include "server/core/program_session.h"
#include "server/core/session_log.h"

namespace vornapp_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The members are set in the order the header declares them, so setup_ is already filled when the
// limits are read from it. sessions_ gets its full size here and never grows, which lets the loops
// use their own lists side by side.
Reception::Reception(EventLoops& loops, ServerSetup setup)
    : loops_(loops),
      setup_(std::move(setup)),
      admission_(std::make_shared<Admission>(AdmissionLimits{
          setup_.options.max_sessions, setup_.options.max_connections_per_address,
          setup_.options.max_sessions_per_address, setup_.options.max_applications_per_address_hour,
          descriptor_budget(setup_.descriptor_limit, setup_.options.max_sessions)})),
      sessions_(loops.size()) {}

// A refused connection costs next to nothing: closed at once, before anything is made for
// it, and its line in the log only now and then.
std::optional<AdmissionTicket> Reception::admit(ListenerKind kind, tcp::socket& socket,
                                                const std::optional<CallerAddress>& proxied) {
  CallerAddress caller;
  if (proxied) {
    caller = *proxied;
  } else {
    boost::system::error_code error;
    caller.source = socket.remote_endpoint(error);
    if (error) return std::nullopt;  // gone already
    caller.destination = socket.local_endpoint(error);
    if (error) return std::nullopt;
  }
  const asio::ip::address peer = caller.source.address();
  // A trusted proxy carries many visitors; its own header names each (client_address).
  const bool per_address = !traits_of(kind).behind_proxy || !trusted(peer);
  // per_address is false only when the listener's kind sits behind a proxy and the peer is
  // trusted; an untrusted peer on such a listener still passes true.
  Admission::Admitted admitted =
      admission_->admit_connection(peer, traits_of(kind).descriptors, per_address);
  if (auto* ticket = std::get_if<AdmissionTicket>(&admitted)) {
    ticket->set_caller(caller);
    return std::move(*ticket);
  }
  const Refusal why = std::get<Refusal>(admitted);
  boost::system::error_code ignored;
  socket.close(ignored);
  std::string text = plain_address(peer).to_string();
  text += " refused ";
  text += traits_of(kind).connection_words;
  text += ": ";
  text += refusal_reason(why, limits());
  refused(why, text);
  return std::nullopt;
}

bool Reception::trusted(const asio::ip::address& peer) const {
  const asio::ip::address plain = plain_address(peer);
  return std::ranges::any_of(setup_.options.trusted_proxies,
                             [&](const AddressRange& range) { return range.contains(plain); });
}

std::variant<std::shared_ptr<ProgramSession>, Refusal> Reception::open_session(
    ListenerKind kind, const asio::ip::address& client, const asio::any_io_executor& executor) {
  Admission::Admitted admitted = admission_->admit_session(client);
  const std::optional<std::size_t> loop = loops_.loop_of(executor);
  // An executor that belongs to none of the loops has no list to hold its session, so it is
  // refused too, as all_places_taken.
  if (const Refusal* why = std::get_if<Refusal>(&admitted); why || !loop) {
    const Refusal refusal = why ? *why : Refusal::all_places_taken;
    std::string text = client.to_string();
    text += " refused ";
    text += traits_of(kind).session_words;
    text += ": ";
    text += refusal_reason(refusal, limits());
    refused(refusal, text);
    return refusal;
  }
  auto session = std::make_shared<ProgramSession>(
      SessionGround{setup_, *admission_, next_session_.fetch_add(1), loops_.terminal_watch(*loop)},
      kind, std::get<AdmissionTicket>(std::move(admitted)), executor);
  std::list<std::weak_ptr<ProgramSession>>& held = sessions_[*loop];
  // Ended sessions leave expired entries behind; clearing them at each opening keeps the list from
  // growing with every session ever held.
  std::erase_if(held, [](const std::weak_ptr<ProgramSession>& one) { return one.expired(); });
  held.push_back(session);
  return session;
}

void Reception::refused(Refusal why, std::string_view text) {
  setup_.metrics->session_refused(why);
  if (const std::optional<std::string> line = refusal_log_.line(why, text)) log_line(*line);
}

void Reception::end_every_session(std::function<void()> when_none_left) {
  for (std::size_t at = 0; at < loops_.size(); ++at) {
    // Each list is walked on its own loop, where open_session changes it. The handler holds a bare
    // this, so the Reception has to outlive it.
    asio::post(loops_.at(at), [this, at] {
      for (const std::weak_ptr<ProgramSession>& held : sessions_[at]) {
        if (const std::shared_ptr<ProgramSession> session = held.lock()) session->end_now();
      }
    });
  }
  admission_->close(std::move(when_none_left));
}

}  // namespace vornapp_server
