#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "server/core/options.h"

namespace vornapp_server {

class ApplicationDelivery;
class Metrics;

// What the server runs with, every path resolved at start-up.
struct ServerSetup {
  ServerOptions options;
  std::filesystem::path program;
  std::filesystem::path sessions;  // this run's own directory (RunDirectory) beneath --sessions
  std::filesystem::path assets;
  std::shared_ptr<ApplicationDelivery> delivery;  // never null
  std::shared_ptr<Metrics> metrics;               // never null
  // Open files the server may have (RLIMIT_NOFILE), which the connections' budget is cut
  // from (descriptor_budget).
  std::size_t descriptor_limit = 1024;
};

}  // namespace vornapp_server
