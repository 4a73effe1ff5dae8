#include "server/core/metrics_listener.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <list>
#include <map>

#include "server/core/admission.h"
#include "server/core/metrics_answer.h"

namespace vornapp_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request's header must arrive within this time, and its answer be taken within the next.
constexpr std::chrono::seconds HEADER_TIME{2};
constexpr std::chrono::seconds ANSWER_TIME{10};
constexpr std::uint32_t LARGEST_HEADER = 4 * 1024;
// Connections open at once from one address, and in all.
constexpr int MOST_PER_ADDRESS = 4;
constexpr std::size_t MOST_CONNECTIONS = 64;
// After a failed accept.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{100};

class MetricsConnection;

}  // namespace

// The connections open, oldest first, and how many each address holds.
class MetricsCrowd {
 public:
  using Place = std::list<std::weak_ptr<MetricsConnection>>::iterator;

  std::list<std::weak_ptr<MetricsConnection>> open;
  std::map<AddressKey, int> per_address;
};

namespace {

// One scraper's connection: one request, one answer, then the close.
class MetricsConnection : public std::enable_shared_from_this<MetricsConnection> {
 public:
  MetricsConnection(tcp::socket socket, const Metrics& metrics, std::shared_ptr<MetricsCrowd> crowd,
                    AddressKey address)
      : stream_(std::move(socket)),
        metrics_(metrics),
        crowd_(std::move(crowd)),
        address_(std::move(address)) {}
  ~MetricsConnection() { leave(); }
  MetricsConnection(const MetricsConnection&) = delete;
  MetricsConnection& operator=(const MetricsConnection&) = delete;

  void start() {
    left_ = false;
    place_ = crowd_->open.insert(crowd_->open.end(), weak_from_this());
    ++crowd_->per_address[address_];
    parser_.header_limit(LARGEST_HEADER);
    parser_.body_limit(0);
    stream_.expires_after(HEADER_TIME);
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->answer(self->parser_.get());
                     });
  }

  bool waiting_for_header() const { return !answering_; }
  const AddressKey& address() const { return address_; }

  // Closes the connection and gives its place back at once, for a newer one.
  void push_out() {
    leave();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void leave() {
    if (left_) return;
    left_ = true;
    crowd_->open.erase(place_);
    const auto held = crowd_->per_address.find(address_);
    if (held != crowd_->per_address.end() && --held->second == 0) {
      crowd_->per_address.erase(held);
    }
  }

  void answer(const http::request<http::empty_body>& request) {
    answering_ = true;
    MetricsAnswer answer{405, "text/plain; charset=utf-8", "Only GET and HEAD\n"};
    if (request.method() == http::verb::get || request.method() == http::verb::head) {
      answer = answer_metrics_request(request.target(), metrics_);
    }
    response_.result(static_cast<http::status>(answer.status));
    response_.version(request.version());
    response_.set(http::field::content_type, answer.content_type);
    response_.set(http::field::cache_control, "no-store");
    response_.keep_alive(false);
    response_.body() = std::move(answer.body);
    response_.prepare_payload();
    if (request.method() == http::verb::head) response_.body().clear();
    stream_.expires_after(ANSWER_TIME);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) return;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, error);
                      });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
  const Metrics& metrics_;
  std::shared_ptr<MetricsCrowd> crowd_;
  AddressKey address_;
  MetricsCrowd::Place place_;
  bool answering_ = false;
  bool left_ = true;  // until start() takes its place
};

// Pushes out the oldest connection still waiting for its header, of `address` or of any
// address; false if there is none.
bool push_out_oldest(MetricsCrowd& crowd, const AddressKey* address) {
  for (const std::weak_ptr<MetricsConnection>& placed : crowd.open) {
    const std::shared_ptr<MetricsConnection> oldest = placed.lock();
    if (oldest && oldest->waiting_for_header() && (!address || oldest->address() == *address)) {
      oldest->push_out();
      return true;
    }
  }
  return false;
}

// Whether a connection from `address` may be taken: where its address holds its most, or the
// listener its most, the oldest one still waiting for its header makes room for it (so that
// silent connections never shut a probe out); where every one is being answered, not.
bool make_room(MetricsCrowd& crowd, const AddressKey& address) {
  const auto held = crowd.per_address.find(address);
  if (held != crowd.per_address.end() && held->second >= MOST_PER_ADDRESS) {
    return push_out_oldest(crowd, &address);
  }
  return crowd.open.size() < MOST_CONNECTIONS || push_out_oldest(crowd, nullptr);
}

}  // namespace

MetricsListener::MetricsListener(asio::io_context& io, tcp::acceptor acceptor,
                                 const Metrics& metrics)
    : metrics_(metrics),
      acceptor_(std::move(acceptor)),
      accept_pause_(io),
      crowd_(std::make_shared<MetricsCrowd>()) {
  accept();
}

void MetricsListener::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!error) {
      boost::system::error_code unknown;
      const tcp::endpoint peer = socket.remote_endpoint(unknown);
      const AddressKey address = address_key(peer.address());
      if (!unknown && make_room(*crowd_, address)) {
        std::make_shared<MetricsConnection>(std::move(socket), metrics_, crowd_, address)->start();
      }
      accept();
      return;
    }
    accept_pause_.expires_after(ACCEPT_PAUSE);
    accept_pause_.async_wait([this](const boost::system::error_code& cancelled) {
      if (!cancelled) accept();
    });
  });
}

}  // namespace vornapp_server
