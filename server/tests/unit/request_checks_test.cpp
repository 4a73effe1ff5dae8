// What a visitor's request may ask for: a file inside the asset folder in a coding it takes,
// unless the copy it has is current, a terminal size, an origin. Each table holds the forms
// an attacker would try beside the ones a page sends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/terminal_name.h"
#include "server/core/terminal_size.h"
#include "server/web/asset_path.h"
#include "server/web/content_coding.h"
#include "server/web/http_date.h"
#include "server/web/origin.h"
#include "server/web/validators.h"

namespace vornapp_server {
namespace {

// The target is given as it stands in the request, with its query and escapes; no path means the
// request is refused.
struct PathCase {
  std::string_view target;
  std::optional<std::string> path;
};

// Escapes count as what they decode to, so "/%2e%2e/etc/passwd" is refused like "/../etc/passwd".
// An escaped slash is refused even where the plain one is fine, as in "/licences%2Fxterm.txt". A
// second leading slash would leave an absolute path once the first is removed, and a decoded NUL
// would end a C string early, making "index.html" of a name that ends in ".js".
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

// An extension that is not known, such as json, and a name with no extension both give no type,
// rather than a general one.
TEST(AssetPath, ServesOnlyKnownTypes) {
  EXPECT_EQ(content_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("DejaVuSansMono.ttf"), "font/ttf");
  EXPECT_EQ(content_type_for("package.json"), std::nullopt);
  EXPECT_EQ(content_type_for("Makefile"), std::nullopt);
}

// The name alone decides: something before a dot, eight lowercase hex digits, a dot and an
// extension.
TEST(AssetPath, OnlyHashedCopiesAreContentNamed) {
  EXPECT_TRUE(is_content_named("xterm.3f2a9c1d.js"));
  EXPECT_TRUE(is_content_named("DejaVuSansMono.b4a6c3e4.ttf"));
  EXPECT_TRUE(is_content_named("licences/x.0123abcd.txt"));
  EXPECT_FALSE(is_content_named("index.html"));
  EXPECT_FALSE(is_content_named("xterm.js"));
  EXPECT_FALSE(is_content_named("xterm.3F2A9C1D.js"));  // the build writes lowercase
  EXPECT_FALSE(is_content_named("xterm.3f2a9c1.js"));   // too short
  EXPECT_FALSE(is_content_named("xterm3f2a9c1d.js"));   // no dot before the hash
  EXPECT_FALSE(is_content_named(".3f2a9c1d.js"));       // no name before it
  EXPECT_FALSE(is_content_named("xterm.3f2a9c1d."));    // no extension after it
  // The hash must be in the file's own name; one in a folder's name does not count.
  EXPECT_FALSE(is_content_named("a.3f2a9c1d/xterm.js"));
}

// No value means the header was not sent, which is kept apart from one sent empty. The codings are
// listed in the order they are to be tried.
struct CodingCase {
  std::optional<std::string_view> accept_encoding;
  std::vector<ContentCoding> tried;
};

// Higher weights come first, and equal ones go br, gzip, identity. A coding not named takes the
// weight of "*" if there is one: "*;q=0.5, gzip" gives gzip at 1, then br at 0.5. The plain file
// moves up only when it is named with a weight that earns it; otherwise it stays last, even when
// refused with q=0, so the list is never empty.
TEST(AcceptEncoding, TriesTheCodingsMostWantedFirstAndTheFileAsItIsLast) {
  using enum ContentCoding;
  // A weight above 1, with more than three decimals or with no digits drops its own entry and
  // leaves the others standing. Names and the q itself are taken in either case.
  const CodingCase cases[] = {
      {std::nullopt, {identity}},
      {"", {identity}},
      {"gzip, deflate, br, zstd", {br, gzip, identity}},  // a browser's: the smallest first
      {"gzip, deflate", {gzip, identity}},
      {"GZip", {gzip, identity}},
      {"x-gzip", {gzip, identity}},
      {"br;q=0.5, gzip", {gzip, br, identity}},
      {"br;q=0.5, gzip;q=0.8, identity", {identity, gzip, br}},
      {" br ; q=0.9 ,gzip;Q=1.0", {gzip, br, identity}},
      {"br;q=0, gzip", {gzip, identity}},
      {"br;q=0.000", {identity}},
      {"*", {br, gzip, identity}},
      {"*;q=0.5, gzip", {gzip, br, identity}},
      {"*;q=0", {identity}},  // nothing acceptable: the file as it is rather than nothing
      {"identity;q=0, gzip;q=0.1", {gzip, identity}},
      {"br;q=1.5, gzip", {gzip, identity}},  // a malformed weight means nothing
      {"br;q=0.1234, gzip", {gzip, identity}},
      {"br;q=, gzip", {gzip, identity}},
      {"br;level=5", {br, identity}},  // other parameters are ignored
      {"compress, deflate, zstd", {identity}},
      {",,, ,", {identity}},
      {"identity;q=0.5, br;q=0.5", {br, identity}},
  };
  for (const CodingCase& test : cases) {
    // The text "(none)" in a failure message tells a missing header from an empty one.
    EXPECT_EQ(acceptable_codings(test.accept_encoding), test.tried)
        << test.accept_encoding.value_or("(none)");
  }
}

TEST(HttpDate, FormatsAndReadsTheOneFormSendersMake) {
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(format_http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // 2000 is a leap year although it ends a century, because 400 divides it.
  EXPECT_EQ(format_http_date(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parse_http_date("Tue, 29 Feb 2000 00:00:00 GMT"), 951782400);
  // The values are the epoch, the last second of its day, a recent time and the last second of
  // 2099, which no longer fits a signed 32-bit number.
  for (const std::int64_t seconds : {0LL, 86399LL, 1700000000LL, 4102444799LL}) {
    EXPECT_EQ(parse_http_date(format_http_date(seconds)), seconds) << seconds;
  }
  // Each string departs from the accepted form in one way. 31 February 2000 would roll over to 2
  // March, which was a Thursday, so its weekday agrees and only a check of the day against the
  // month refuses it.
  for (const std::string_view bad : {
           "Sunday, 06-Nov-94 08:49:37 GMT",  // the older forms
           "Sun Nov  6 08:49:37 1994",
           "Mon, 06 Nov 1994 08:49:37 GMT",  // the wrong weekday
           "Sun, 06 Nov 1994 08:49:37 UTC",
           "Sun, 06 Nox 1994 08:49:37 GMT",
           "Sun, 06 Nov 1994 24:00:00 GMT",
           "Thu, 31 Feb 2000 00:00:00 GMT",
           "Sun, 6 Nov 1994 08:49:37 GMT",
           "",
       }) {
    EXPECT_EQ(parse_http_date(bad), std::nullopt) << bad;
  }
}

TEST(Validators, EachCodingItsOwnStrongTag) {
  const std::string plain = entity_tag(488663, 1700000000, 5, ContentCoding::identity);
  const std::string packed = entity_tag(99311, 1700000000, 5, ContentCoding::br);
  // The tag is the size in hex, the time in hex, the third number and the coding's name: 488663 is
  // 774d7 and 1700000000 is 6553f100.
  EXPECT_EQ(plain, "\"774d7-6553f100.5-identity\"");
  EXPECT_NE(plain, packed);
  // With size and second the same, a change in the third number alone must give another tag.
  EXPECT_NE(plain, entity_tag(488663, 1700000000, 6, ContentCoding::identity));
  // Here the size is equal too, so the coding's name is all that separates the tags.
  EXPECT_NE(entity_tag(99311, 1700000000, 5, ContentCoding::gzip), packed);
}

struct ConditionCase {
  std::optional<std::string_view> if_none_match;
  std::optional<std::string_view> if_modified_since;
  bool not_modified;
};

// A copy dated at the file's own second or later is current, one dated a second before is not.
// Whatever cannot be read, such as an unquoted tag or the date "yesterday", counts as no match, so
// the file is sent again rather than an old copy kept.
TEST(Validators, NotModifiedOnlyWhenTheCopyIsCurrent) {
  constexpr std::string_view TAG = "\"1d67e-6553f100.5-gzip\"";
  constexpr std::int64_t MODIFIED = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
  const ConditionCase cases[] = {
      {std::nullopt, std::nullopt, false},
      {TAG, std::nullopt, true},
      {"W/\"1d67e-6553f100.5-gzip\"", std::nullopt, true},  // compared weakly
      {"\"other\", \"1d67e-6553f100.5-gzip\"", std::nullopt, true},
      {"\"a,b\", \"1d67e-6553f100.5-gzip\"", std::nullopt, true},  // a comma inside a tag
      {"*", std::nullopt, true},
      {"\"1d67e-6553f100.5-br\"", std::nullopt, false},  // another coding's
      {"1d67e-6553f100.5-gzip", std::nullopt, false},    // unquoted
      {"\"1d67e-6553f100.5-gzip", std::nullopt, false},
      {"", std::nullopt, false},
      {std::nullopt, "Tue, 14 Nov 2023 22:13:20 GMT", true},
      {std::nullopt, "Wed, 15 Nov 2023 00:00:00 GMT", true},
      {std::nullopt, "Tue, 14 Nov 2023 22:13:19 GMT", false},
      {std::nullopt, "yesterday", false},
      // If-None-Match decides alone where it is given.
      {"\"other\"", "Wed, 15 Nov 2023 00:00:00 GMT", false},
      {TAG, "Tue, 14 Nov 2023 22:13:19 GMT", true},
  };
  for (const ConditionCase& test : cases) {
    EXPECT_EQ(not_modified(test.if_none_match, test.if_modified_since, TAG, MODIFIED),
              test.not_modified)
        << test.if_none_match.value_or("(none)") << " / "
        << test.if_modified_since.value_or("(none)");
  }
}

struct ResizeCase {
  std::string_view text;
  std::optional<TerminalSize> size;
};

// Columns run from 1 to 200 and rows from 1 to 100. Both keys must be there once, in either order,
// as whole numbers, with nothing else in the object or after it. 99999999999 does not fit 32 bits
// and must be refused, not wrapped into range; a second "cols" does not stand in for missing rows.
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
  // The parentheses around TerminalSize keep the macro from splitting its arguments at the comma
  // inside the braces.
  EXPECT_EQ(size_from_query("/ws"), (TerminalSize{80, 25}));
  EXPECT_EQ(size_from_query("/ws?cols=132&rows=43"), (TerminalSize{132, 43}));
  // Each side falls back by itself: with only rows given, the columns are the default 80.
  EXPECT_EQ(size_from_query("/ws?rows=30"), (TerminalSize{80, 30}));
  // A value given but out of range refuses the whole request; it is neither clamped nor replaced
  // by the default.
  EXPECT_EQ(size_from_query("/ws?cols=500&rows=25"), std::nullopt);
  EXPECT_EQ(size_from_query("/ws?cols=80x&rows=25"), std::nullopt);
}

// Scheme, host and port must all match an entry, with letter case ignored in the host. The
// comparison covers the whole text, so an allowed origin with more behind it is refused. Browsers
// send "null" for a page without an origin of its own, and that matches nothing.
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
  // A name taken comes back unchanged. 64 characters is the longest accepted, and a name may not
  // begin with a dot or a dash, though both are fine further in. The NUL case gives its length of
  // 7 because a string made from the bare literal would stop at "xterm", which is a good name.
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
