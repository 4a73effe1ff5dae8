#pragma once

#include <filesystem>

#include "server/core/reception.h"
#include "server/core/way_in.h"
#include "server/web/asset_folder.h"

namespace vornapp_server {

// The web page's way in: the page's files from the asset folder, and an HttpConnection for
// each connection, which upgrades to a session's WebSocket at /ws.
class WebWayIn : public WayIn {
 public:
  // Throws std::system_error when the asset folder cannot be opened.
  WebWayIn(Reception& reception, const std::filesystem::path& assets)
      : reception_(reception), assets_(assets) {}
  void take(boost::asio::ip::tcp::socket socket, AdmissionTicket connection) override;

 private:
  Reception& reception_;
  AssetFolder assets_;
};

}  // namespace vornapp_server
