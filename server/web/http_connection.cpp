/*
 * Runs one visitor's connection as a chain of asynchronous steps: read_request waits for a header,
 * on_request sorts out errors, files and upgrades, and respond builds the answer that send writes
 * before the next read begins. One operation is pending at a time, and its handler holds a shared
 * pointer to the connection, which ends once no handler is left. An upgrade leaves the chain,
 * moving the stream and the admission ticket into a WebSession. For a file, a stored coding is
 * picked first and the request's conditions are tested before any content is read.
 */
#include "server/web/http_connection.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/core/client_address.h"
#include "server/core/metrics.h"
#include "server/core/program_session.h"
#include "server/core/session_end.h"
#include "server/core/session_log.h"
#include "server/core/terminal_size.h"
#include "server/web/asset_path.h"
#include "server/web/content_coding.h"
#include "server/web/http_date.h"
#include "server/web/origin.h"
#include "server/web/validators.h"
#include "server/web/web_session.h"

namespace vornapp_server {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A response must be taken within this time, and a request's header fit in this many bytes.
constexpr std::chrono::seconds RESPONSE_TIME{30};
constexpr std::uint32_t LARGEST_HEADER = 8 * 1024;

// The page's rules for the browser: only its own scripts, styles (xterm.js sets some inline)
// and fonts, and connections back to this server.
constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

constexpr std::string_view BUSY_PAGE =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>VORN application</title></head>\n<body><h1>All places are taken</h1>\n"
    "<p>Every session the server offers is in use just now. Please try again in a few "
    "minutes.</p></body></html>\n";

constexpr std::string_view ENOUGH_PAGE =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>VORN application</title></head>\n<body><h1>Enough applications for now</h1>\n"
    "<p>Enough applications have come from your address this hour. Please try again "
    "later.</p></body></html>\n";

// A hashed copy never changes under its name; every other file is asked again each time, and
// its validators let the answer be a 304.
constexpr std::string_view KEPT = "public, max-age=31536000, immutable";
constexpr std::string_view ASKED_AGAIN = "no-cache";

// Every field of a name joined by commas, as one; none if the request has none.
std::optional<std::string> joined_field(const http::request<http::empty_body>& request,
                                        http::field name) {
  // A field that is present but empty gives an empty string, not none, and not_modified treats the
  // two differently. Two fields `gzip` and `br` become `gzip, br`.
  const auto [first, last] = request.equal_range(name);
  if (first == last) return std::nullopt;
  std::string joined;
  for (auto field = first; field != last; ++field) {
    if (!joined.empty()) joined += ", ";
    joined.append(field->value().data(), field->value().size());
  }
  return joined;
}

bool is_websocket_target(std::string_view target) {
  // A query may follow, from which upgrade reads the terminal size: `/ws?a` matches, while `/wsx`
  // and `/ws/` are looked up as files.
  return target == "/ws" || target.starts_with("/ws?");
}

}  // namespace

// The reception and the assets are held by reference, so both must outlive the connection and its
// pending handler.
HttpConnection::HttpConnection(Reception& reception, const AssetFolder& assets,
                               boost::asio::ip::tcp::socket socket, AdmissionTicket connection)
    : reception_(reception),
      assets_(assets),
      connection_(std::move(connection)),
      stream_(std::move(socket)) {}

void HttpConnection::start() {
  // The object must already be owned by a shared_ptr, since read_request calls shared_from_this;
  // reading therefore cannot begin in the constructor.
  read_request();
}

void HttpConnection::read_request() {
  // A parser takes one message, so each request gets a new one; buffer_ stays, since it may
  // already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(LARGEST_HEADER);
  // A request that brings a body fails in the parser, and on_request answers it with 400.
  parser_->body_limit(0);
  // One deadline for the whole header: arriving bytes do not extend it, and it is set afresh for
  // each request on a kept connection.
  stream_.expires_after(HEADER_TIME);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     self->on_request(error);
                   });
}

void HttpConnection::on_request(beast::error_code error) {
  // The visitor closed between requests, so no answer is owed. `error` is reused only to take the
  // result of the shutdown; with no new operation started, the connection ends.
  if (error == http::error::end_of_stream) {
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, error);
    return;
  }
  if (error) {
    // A request that is malformed or too large gets a plain refusal before the close; one
    // that timed out or broke off gets nothing more.
    if (error != beast::error::timeout && error != boost::asio::error::operation_aborted &&
        error != http::error::partial_message && error != boost::asio::error::connection_reset) {
      // There is no complete request to answer, so respond gets one made up: HTTP/1.1, not kept
      // alive, and with a method other than HEAD, so that the text is sent.
      Request bad;
      bad.version(11);
      bad.keep_alive(false);
      respond(bad, 400, "text/plain; charset=utf-8", "Bad request\n");
    }
    return;
  }
  Request request = parser_->release();
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    request.keep_alive(false);
    respond(request, 405, "text/plain; charset=utf-8", "Only GET and HEAD\n");
    return;
  }
  if (is_websocket_target(request.target())) {
    upgrade(std::move(request));
    return;
  }
  serve_file(request);
}

void HttpConnection::upgrade(Request request) {
  // is_upgrade wants an HTTP/1.1 GET with the upgrade headers, so a HEAD or a plain visit to /ws
  // ends here.
  if (!beast::websocket::is_upgrade(request)) {
    respond(request, 426, "text/plain; charset=utf-8", "This address takes a WebSocket\n");
    return;
  }
  request.keep_alive(false);
  const boost::asio::ip::address client = client_of(request);
  const std::string who = client.to_string() + " ";
  const auto origin = request[http::field::origin];
  // The checks that take up nothing come first. open_session stays last because it hands out a
  // session, and no refusal follows it here.
  if (!origin_allowed(std::string_view(origin.data(), origin.size()),
                      reception_.setup().options.origins)) {
    reception_.refused(Refusal::origin_not_allowed, who + "refused a session: origin not allowed");
    respond(request, 403, "text/plain; charset=utf-8", "Origin not allowed\n");
    return;
  }
  const auto target = request.target();
  const std::optional<TerminalSize> size =
      size_from_query(std::string_view(target.data(), target.size()));
  if (!size) {
    respond(request, 400, "text/plain; charset=utf-8", "Terminal size out of bounds\n");
    return;
  }
  auto opened = reception_.open_session(ListenerKind::web, client, stream_.get_executor());
  if (const Refusal* why = std::get_if<Refusal>(&opened)) {
    // Only a full server is a 503; every other reason is a 429 in its own words.
    if (*why == Refusal::all_places_taken) {
      respond(request, 503, "text/plain; charset=utf-8", "All places are taken\n");
    } else {
      respond(request, 429, "text/plain; charset=utf-8", std::string(refusal_words(*why)) + "\n");
    }
    return;
  }
  // The deadline set by read_request would otherwise go along with the stream; WebSession sets its
  // own timeouts.
  stream_.expires_never();
  // After this, connection_ and stream_ are moved from, so nothing that uses them may follow,
  // client_of included. No operation is pending on this object any more, so it ends with the
  // handler.
  std::make_shared<WebSession>(reception_, std::move(stream_), std::move(connection_),
                               std::get<std::shared_ptr<ProgramSession>>(std::move(opened)), *size)
      ->start(request);
}

boost::asio::ip::address HttpConnection::client_of(const Request& request) const {
  const boost::asio::ip::address peer = connection_.client();
  // The views point into the request's fields and hold only as long as it does. Each field stays a
  // line of its own here, not joined.
  std::vector<std::string_view> lines;
  const auto [first, last] =
      request.equal_range(proxy_header_name(reception_.setup().options.proxy_header));
  for (auto field = first; field != last; ++field) {
    lines.emplace_back(field->value().data(), field->value().size());
  }
  const ServerOptions& options = reception_.setup().options;
  return client_address(peer, lines, options.proxy_header, options.trusted_proxies);
}

void HttpConnection::serve_file(const Request& request) {
  const auto target = request.target();
  const std::optional<std::string> path =
      asset_relative_path(std::string_view(target.data(), target.size()));
  // Only index.html is held back at the limits; its scripts and styles are still served. Capacity
  // is tested first, so may_apply is not asked while the server is full.
  if (path && *path == "index.html" && reception_.at_capacity()) {
    respond(request, 503, "text/html; charset=utf-8", std::string(BUSY_PAGE));
    return;
  }
  if (path && *path == "index.html" && !reception_.may_apply(client_of(request))) {
    respond(request, 429, "text/html; charset=utf-8", std::string(ENOUGH_PAGE));
    return;
  }
  // Taken from the path without a coding's suffix, so `app.js.br` is sent with the type of
  // `app.js`. A path without a known type opens no file and gets the 404 below.
  const std::optional<std::string_view> type = path ? content_type_for(*path) : std::nullopt;
  // The file in the coding the request wants most of those the folder has; as it is at last.
  std::optional<AssetFile> file;
  ContentCoding coding = ContentCoding::identity;
  if (type) {
    const std::optional<std::string> accepted = joined_field(request, http::field::accept_encoding);
    // With both compressed forms equally wanted, the names tried are `app.js.br`, `app.js.gz` and
    // last `app.js`. A missing copy passes the turn on, and `coding` ends up matching the file
    // that opened.
    for (const ContentCoding wanted : acceptable_codings(accepted)) {
      file = assets_.open(*path + std::string(name_of(wanted).suffix));
      coding = wanted;
      if (file) break;
    }
  }
  if (!file) {
    respond(request, 404, "text/plain; charset=utf-8", "Not found\n");
    return;
  }
  const Representation representation{
      is_content_named(*path) ? KEPT : ASKED_AGAIN,
      entity_tag(file->size, file->modified_seconds, file->modified_nanoseconds, coding),
      format_http_date(file->modified_seconds), coding};
  const std::optional<std::string> if_none_match =
      joined_field(request, http::field::if_none_match);
  const std::optional<std::string> if_modified_since =
      joined_field(request, http::field::if_modified_since);
  // The type passed on here is not sent, since set_headers leaves it out of a 304.
  if (not_modified(if_none_match, if_modified_since, representation.entity_tag,
                   file->modified_seconds)) {
    respond(request, 304, *type, {}, &representation);
    return;
  }
  // A file that opened may still fail to be read; nothing has been sent yet, so the answer can
  // still be a 404.
  std::optional<std::string> content = AssetFolder::content(*file);
  if (!content) {
    respond(request, 404, "text/plain; charset=utf-8", "Not found\n");
    return;
  }
  respond(request, 200, *type, std::move(*content), &representation);
}

namespace {

template <typename Body>
void set_headers(http::response<Body>& response, std::string_view content_type,
                 const HttpConnection::Representation* representation) {
  // A 304 says only what the kept copy's headers may need renewed.
  if (response.result() != http::status::not_modified) {
    response.set(http::field::content_type, content_type);
  }
  response.set(http::field::cache_control,
               representation ? representation->cache_control : ASKED_AGAIN);
  response.set("Content-Security-Policy", CONTENT_SECURITY_POLICY);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  if (!representation) return;
  response.set(http::field::etag, representation->entity_tag);
  response.set(http::field::last_modified, representation->last_modified);
  // Said of the plain form too, so that a cache does not hand one coding to a browser that asked
  // for another.
  response.set(http::field::vary, "Accept-Encoding");
  if (representation->coding != ContentCoding::identity &&
      response.result() != http::status::not_modified) {
    response.set(http::field::content_encoding, name_of(representation->coding).token);
  }
}

}  // namespace

void HttpConnection::respond(const Request& request, unsigned status, std::string_view content_type,
                             std::string body, const Representation* representation) {
  // Any status from 400 up closes the connection after the answer, even if the request asked to
  // keep it.
  const bool keep_alive = request.keep_alive() && status < 400;
  const auto status_code = static_cast<http::status>(status);
  if (request.method() == http::verb::head || status_code == http::status::not_modified) {
    auto response =
        std::make_shared<http::response<http::empty_body>>(status_code, request.version());
    set_headers(*response, content_type, representation);
    // A HEAD is told the length its GET would have, taken from the body that was built but is not
    // sent.
    if (status_code != http::status::not_modified) response->content_length(body.size());
    response->keep_alive(keep_alive);
    send(response);
  } else {
    auto response =
        std::make_shared<http::response<http::string_body>>(status_code, request.version());
    set_headers(*response, content_type, representation);
    response->body() = std::move(body);
    // Sets Content-Length from the body, so it must come after the body is in place.
    response->prepare_payload();
    response->keep_alive(keep_alive);
    send(response);
  }
}

template <typename Response>
void HttpConnection::send(const std::shared_ptr<Response>& response) {
  stream_.expires_after(RESPONSE_TIME);
  // async_write takes the response by reference, so the handler's copy of the pointer keeps it
  // alive until the write is done.
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                      if (error) return;
                      // True here when keep_alive was set to false, since every answer has a
                      // length or is a 304.
                      if (response->need_eof()) {
                        self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send,
                                                        error);
                        return;
                      }
                      // The next read starts only once the answer is out, so requests sent in a
                      // row are answered in order.
                      self->read_request();
                    });
}

}  // namespace vornapp_server
