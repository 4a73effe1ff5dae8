#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornapp_server {

// The instance tag names one server among several that share an inbox: it goes into every
// inbox name and every log line, so that a file traces to its server and log line. It holds
// only the characters an inbox name may (letters, digits, '-' and '_'), at most this many.
inline constexpr std::size_t INSTANCE_TAG_MOST = 64;

// `text` as a tag when it is one already (not empty, plain characters, not too long).
std::optional<std::string> instance_tag(std::string_view text);

// Any text made into a tag: other characters as '_', cut to the longest tag, "vornapp" if
// nothing is left ("web1.example.org" gives "web1_example_org").
std::string sanitized_instance_tag(std::string_view text);

// The default tag: this machine's host name, sanitized.
std::string host_instance_tag();

// Letters, digits, '-' and '_': what inbox names and instance tags are made of.
bool plain_name_character(char character);

}  // namespace vornapp_server
