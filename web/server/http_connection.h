#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <memory>
#include <optional>

namespace vornapp_web {

class Server;

// One visitor's HTTP connection: the page's files from the asset folder (GET and HEAD
// only), and at /ws the upgrade to a session's WebSocket once its origin, the number of
// sessions and the size asked for have been checked.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(Server& server, boost::asio::ip::tcp::socket socket);
  void start();

 private:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;

  void read_request();
  void on_request(boost::beast::error_code error);
  void upgrade(Request request);
  void respond(const Request& request, unsigned status, std::string_view content_type,
               std::string body);
  void serve_file(const Request& request);
  template <typename Response>
  void send(const std::shared_ptr<Response>& response);

  Server& server_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
};

}  // namespace vornapp_web
