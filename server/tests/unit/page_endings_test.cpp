// The page shows a session's end in its own words (ENDINGS in server/web/page/vornapp.js),
// and a telnet or SSH caller gets end_text's: the two copies must say the same.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "server/core/session_end.h"

namespace vornapp_server {
namespace {

// The page's ENDINGS, its strings' pieces ("..." + "...") joined.
std::string page_endings() {
  std::ifstream file(std::string(VORNAPP_SOURCE_DIR) + "/server/web/page/vornapp.js");
  std::ostringstream text;
  text << file.rdbuf();
  const std::string page = text.str();
  const std::size_t start = page.find("const ENDINGS = {");
  const std::size_t end = page.find("};", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return std::regex_replace(page.substr(start, end - start), std::regex(R"re("\s*\+\s*")re"), "");
}

TEST(PageEndings, ThePageSaysWhatTerminalCallersAreToldForEveryEnding) {
  const std::string endings = page_endings();
  ASSERT_FALSE(endings.empty()) << "no ENDINGS in vornapp.js";
  for (std::size_t at = 0; at <= static_cast<std::size_t>(SessionEnd::refused); ++at) {
    const auto end = static_cast<SessionEnd>(at);
    const std::regex entry(std::string(end_name(end)) + R"re(:\s*"([^"]*)")re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(endings, found, entry)) << end_name(end);
    EXPECT_EQ(found[1].str(), end_text(end)) << end_name(end);
  }
}

}  // namespace
}  // namespace vornapp_server
