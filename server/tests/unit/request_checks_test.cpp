// What a visitor's request may ask for: a file inside the asset folder, a terminal size,
// an origin. Each table holds the forms an attacker would try beside the ones a page sends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "server/core/terminal_name.h"
#include "server/core/terminal_size.h"
#include "server/web/asset_path.h"
#include "server/web/origin.h"

namespace vornapp_server {
namespace {

struct PathCase {
  std::string_view target;
  std::optional<std::string> path;
};

TEST(AssetPath, MapsPlainNamesAndRefusesEveryWayOut) {
  const PathCase cases[] = {
      {"/", "index.html"},
      {"/?fresh=1", "index.html"},
      {"/xterm.js", "xterm.js"},
      {"/licences/xterm.txt", "licences/xterm.txt"},
      {"/vornapp%2Ejs", "vornapp.js"},  // an escaped dot inside a name is only a dot
      {"/../etc/passwd", std::nullopt},
      {"/a/../../etc/passwd", std::nullopt},
      {"/%2e%2e/etc/passwd", std::nullopt},
      {"/%2E%2E/etc/passwd", std::nullopt},
      {"/.%2e/etc/passwd", std::nullopt},
      {"/..%2fetc%2fpasswd", std::nullopt},
      {"/%2fetc%2fpasswd", std::nullopt},
      {"/licences%2Fxterm.txt", std::nullopt},
      {"/..%5cetc", std::nullopt},
      {"/a\\b", std::nullopt},
      {"//etc/passwd", std::nullopt},
      {"/./index.html", std::nullopt},
      {"/.hidden", std::nullopt},
      {"/index.html%00.js", std::nullopt},
      {"/x%0a", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"/cut%2", std::nullopt},
      {"/trailing/", std::nullopt},
      {"index.html", std::nullopt},
      {"http://other.example/index.html", std::nullopt},
  };
  for (const PathCase& test : cases) {
    EXPECT_EQ(asset_relative_path(test.target), test.path) << test.target;
  }
}

TEST(AssetPath, ServesOnlyKnownTypes) {
  EXPECT_EQ(content_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("DejaVuSansMono.ttf"), "font/ttf");
  EXPECT_EQ(content_type_for("package.json"), std::nullopt);
  EXPECT_EQ(content_type_for("Makefile"), std::nullopt);
}

struct ResizeCase {
  std::string_view text;
  std::optional<TerminalSize> size;
};

TEST(ResizeMessage, TakesTheDocumentedFormWithinBounds) {
  const ResizeCase cases[] = {
      {R"({"cols":80,"rows":25})", TerminalSize{80, 25}},
      {R"( { "rows" : 100 , "cols" : 200 } )", TerminalSize{200, 100}},
      {R"({"cols":1,"rows":1})", TerminalSize{1, 1}},
      {R"({"cols":201,"rows":25})", std::nullopt},
      {R"({"cols":80,"rows":101})", std::nullopt},
      {R"({"cols":0,"rows":25})", std::nullopt},
      {R"({"cols":-80,"rows":25})", std::nullopt},
      {R"({"cols":99999999999,"rows":25})", std::nullopt},
      {R"({"cols":80})", std::nullopt},
      {R"({"cols":80,"cols":25})", std::nullopt},
      {R"({"cols":80,"rows":25,"x":1})", std::nullopt},
      {R"({"cols":80,"rows":25}x)", std::nullopt},
      {R"({"cols":"80","rows":25})", std::nullopt},
      {R"({"cols":80.5,"rows":25})", std::nullopt},
      {"", std::nullopt},
      {"resize 80 25", std::nullopt},
  };
  for (const ResizeCase& test : cases) {
    EXPECT_EQ(parse_resize_message(test.text), test.size) << test.text;
  }
}

TEST(ResizeMessage, StartingSizeFromTheQuery) {
  EXPECT_EQ(size_from_query("/ws"), (TerminalSize{80, 25}));
  EXPECT_EQ(size_from_query("/ws?cols=132&rows=43"), (TerminalSize{132, 43}));
  EXPECT_EQ(size_from_query("/ws?rows=30"), (TerminalSize{80, 30}));
  EXPECT_EQ(size_from_query("/ws?cols=500&rows=25"), std::nullopt);
  EXPECT_EQ(size_from_query("/ws?cols=80x&rows=25"), std::nullopt);
}

TEST(Origin, OnlyTheConfiguredPagesMayOpenASession) {
  const std::vector<std::string> allowed = {"http://127.0.0.1:8080", "http://localhost:8080"};
  EXPECT_TRUE(origin_allowed("http://127.0.0.1:8080", allowed));
  EXPECT_TRUE(origin_allowed("http://LOCALHOST:8080", allowed));
  EXPECT_FALSE(origin_allowed("", allowed));
  EXPECT_FALSE(origin_allowed("null", allowed));
  EXPECT_FALSE(origin_allowed("http://127.0.0.1:8081", allowed));
  EXPECT_FALSE(origin_allowed("http://127.0.0.1:8080.evil.example", allowed));
  EXPECT_FALSE(origin_allowed("https://127.0.0.1:8080", allowed));
}

// A caller's terminal name chooses the program's terminal database entry: only plain names
// are taken, the rest leaves the listener's default.
TEST(TerminalName, TakesPlainNamesOnly) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"xterm-256color", "xterm-256color"},
      {"ansi", "ansi"},
      {"syncterm", "syncterm"},
      {"ansi.sys-old", "ansi.sys-old"},
      {"rxvt-unicode+256color_x", "rxvt-unicode+256color_x"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::nullopt},
      {"", std::nullopt},
      {"../../etc/passwd", std::nullopt},
      {"/usr/share/terminfo/x/xterm", std::nullopt},
      {".hidden", std::nullopt},
      {"-e", std::nullopt},
      {"xterm 256", std::nullopt},
      {"xterm;rm", std::nullopt},
      {"xterm$(id)", std::nullopt},
      {std::string("xterm\0x", 7), std::nullopt},
      {"xterm\x1b[2J", std::nullopt},
      {"caf\xC3\xA9", std::nullopt},
  };
  for (const auto& [name, taken] : cases) {
    EXPECT_EQ(plain_terminal_name(name), taken) << name;
  }
}

}  // namespace
}  // namespace vornapp_server
