#include "server/core/metrics_listener.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "server/core/metrics_answer.h"

namespace vornapp_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request must arrive and its answer be taken within this time.
constexpr std::chrono::seconds REQUEST_TIME{10};
constexpr std::uint32_t LARGEST_HEADER = 4 * 1024;
// Connections answered at once; more are closed at once.
constexpr int MOST_CONNECTIONS = 8;
// After a failed accept.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{100};

// One scraper's connection: one request, one answer, then the close.
class MetricsConnection : public std::enable_shared_from_this<MetricsConnection> {
 public:
  MetricsConnection(tcp::socket socket, const Metrics& metrics, std::shared_ptr<int> open)
      : stream_(std::move(socket)), metrics_(metrics), open_(std::move(open)) {
    ++*open_;
  }
  ~MetricsConnection() { --*open_; }
  MetricsConnection(const MetricsConnection&) = delete;
  MetricsConnection& operator=(const MetricsConnection&) = delete;

  void start() {
    parser_.header_limit(LARGEST_HEADER);
    parser_.body_limit(0);
    stream_.expires_after(REQUEST_TIME);
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->answer(self->parser_.get());
                     });
  }

 private:
  void answer(const http::request<http::empty_body>& request) {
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
  std::shared_ptr<int> open_;
};

}  // namespace

MetricsListener::MetricsListener(asio::io_context& io, tcp::acceptor acceptor,
                                 const Metrics& metrics)
    : metrics_(metrics), acceptor_(std::move(acceptor)), accept_pause_(io) {
  accept();
}

void MetricsListener::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!error) {
      if (*open_ < MOST_CONNECTIONS) {
        std::make_shared<MetricsConnection>(std::move(socket), metrics_, open_)->start();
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
