#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <memory>
#include <optional>

#include "server/core/admission.h"
#include "server/core/reception.h"
#include "server/web/asset_folder.h"
#include "server/web/content_coding.h"

namespace vornapp_server {

// One visitor's HTTP connection: the page's files from the asset folder (GET and HEAD
// only), and at /ws the upgrade to a session's WebSocket once its origin, the places free
// (of the server and of the client's address) and the size asked for have been checked.
// Each request's header must come within HEADER_TIME, so that a connection that sends
// nothing, or a byte at a time, holds its descriptor only briefly.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  static constexpr std::chrono::seconds HEADER_TIME{10};

  HttpConnection(Reception& reception, const AssetFolder& assets,
                 boost::asio::ip::tcp::socket socket, AdmissionTicket connection);
  void start();

  // What a file's response says of the form it is served in.
  struct Representation {
    std::string_view cache_control;
    std::string entity_tag;
    std::string last_modified;
    ContentCoding coding;
  };

 private:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;

  void read_request();
  void on_request(boost::beast::error_code error);
  void upgrade(Request request);
  // The answer; a file's carries its representation's validators, coding and caching.
  void respond(const Request& request, unsigned status, std::string_view content_type,
               std::string body, const Representation* representation = nullptr);
  void serve_file(const Request& request);
  // The client the request comes from: the connection's, or a trusted proxy's header's.
  boost::asio::ip::address client_of(const Request& request) const;
  template <typename Response>
  void send(const std::shared_ptr<Response>& response);

  Reception& reception_;
  const AssetFolder& assets_;
  AdmissionTicket connection_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
};

}  // namespace vornapp_server
