#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace vornapp_server {

// The forms a file of the page is kept in: as it is, and compressed beside it by the build.
enum class ContentCoding { identity, gzip, br };

struct ContentCodingName {
  ContentCoding coding;
  std::string_view token;   // its name in Accept-Encoding and Content-Encoding
  std::string_view suffix;  // appended to the file's name for its compressed copy
};

// The server's own preference among codings a request accepts equally: the smallest first.
constexpr std::array<ContentCodingName, 3> CONTENT_CODINGS = {{
    {ContentCoding::br, "br", ".br"},
    {ContentCoding::gzip, "gzip", ".gz"},
    {ContentCoding::identity, "identity", ""},
}};

constexpr const ContentCodingName& name_of(ContentCoding coding) {
  for (const ContentCodingName& name : CONTENT_CODINGS) {
    if (name.coding == coding) return name;
  }
  return CONTENT_CODINGS.back();
}

// The codings to try for a request with this Accept-Encoding (every field of that name joined
// by commas; none when the request has none), the most wanted first: by q-value (a coding
// listed with q=0 is refused, `*` stands for every coding not listed, tokens in any case,
// `x-gzip` is gzip), ties by the order above; identity unnamed comes after every coding named.
// No header takes the file as it is. identity ends the list even where it was refused: when
// nothing else can be had, the file goes as it is rather than not at all.
std::vector<ContentCoding> acceptable_codings(std::optional<std::string_view> accept_encoding);

}  // namespace vornapp_server
