/*
 * Turns an Accept-Encoding value into a list of codings, most wanted first. acceptable_codings
 * cuts the value at its commas and take_element records each piece in a local Weights. The weights
 * are resolved against CONTENT_CODINGS only after the last piece, because `*` may stand anywhere
 * in the value and applies just to the codings not named. The list is never empty, since identity
 * is added when it is missing.
 */
#include "server/web/content_coding.h"

#include <algorithm>
#include <cctype>

namespace vornapp_server {

namespace {

// What the request says of one coding: its q-value in thousandths, or nothing.
struct Weights {
  // Indexed like CONTENT_CODINGS. An empty entry means the coding was not named and may take the
  // weight of `*`; 0 means it was refused, and `*` does not change that.
  std::array<std::optional<int>, CONTENT_CODINGS.size()> listed{};
  std::optional<int> any;  // `*`
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_token(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts matter because tolower is undefined for the negative values a plain char can hold.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A qvalue, "0" to "1" with at most three decimals, in thousandths; none if malformed.
std::optional<int> q_value(std::string_view text) {
  if (text.empty() || (text.front() != '0' && text.front() != '1')) return std::nullopt;
  const bool one = text.front() == '1';
  int thousandths = one ? 1000 : 0;
  text.remove_prefix(1);
  if (text.empty()) return thousandths;
  // Four characters are the dot and three digits. "0.25" adds 2 * 100 and 5 * 10, giving 250; a
  // bare "0." or "1." is accepted as 0 or 1000.
  if (text.front() != '.' || text.size() > 4) return std::nullopt;
  text.remove_prefix(1);
  int scale = 100;
  for (const char digit : text) {
    // After a leading 1 only zeros may follow: "1.000" is 1000, "1.001" is malformed.
    if (digit < '0' || digit > '9' || (one && digit != '0')) return std::nullopt;
    thousandths += (digit - '0') * scale;
    scale /= 10;
  }
  return thousandths;
}

// One element, "token" or "token;q=0.5" (other parameters ignored), into the weights.
void take_element(std::string_view element, Weights& weights) {
  const std::size_t semicolon = element.find(';');
  const std::string_view token = trimmed(element.substr(0, semicolon));
  if (token.empty()) return;
  int weight = 1000;
  std::string_view parameters =
      semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
  while (!parameters.empty()) {
    const std::size_t next = parameters.find(';');
    const std::string_view parameter = trimmed(parameters.substr(0, next));
    if (parameter.size() >= 2 && same_token(parameter.substr(0, 2), "q=")) {
      const std::optional<int> q = q_value(trimmed(parameter.substr(2)));
      if (!q) return;  // a malformed weight makes the element mean nothing
      weight = *q;
    }
    parameters = next == std::string_view::npos ? std::string_view() : parameters.substr(next + 1);
  }
  if (token == "*") {
    weights.any = weight;
    return;
  }
  for (std::size_t index = 0; index < CONTENT_CODINGS.size(); ++index) {
    if (same_token(token, CONTENT_CODINGS[index].token) ||
        (CONTENT_CODINGS[index].coding == ContentCoding::gzip && same_token(token, "x-gzip"))) {
      // "x-gzip" shares the entry of gzip, and when a coding is named twice the later weight
      // replaces the earlier one.
      weights.listed[index] = weight;
    }
  }
}

}  // namespace

std::vector<ContentCoding> acceptable_codings(std::optional<std::string_view> accept_encoding) {
  if (!accept_encoding) return {ContentCoding::identity};
  Weights weights;
  std::string_view rest = *accept_encoding;
  while (true) {
    const std::size_t comma = rest.find(',');
    take_element(rest.substr(0, comma), weights);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::vector<std::pair<int, ContentCoding>> wanted;
  wanted.reserve(CONTENT_CODINGS.size());
  for (std::size_t index = 0; index < CONTENT_CODINGS.size(); ++index) {
    const ContentCoding coding = CONTENT_CODINGS[index].coding;
    // identity is acceptable unless refused by name or by `*`; unnamed, it comes after every
    // coding the request names.
    const int fallback = coding == ContentCoding::identity ? weights.any.value_or(1) : 0;
    // For "gzip;q=0.5, *;q=0.2" gzip gets 500 and every other coding, identity included, 200. For
    // "gzip" alone gzip gets 1000, identity 1, and the others 0, which drops them.
    const int weight = weights.listed[index].value_or(weights.any.value_or(fallback));
    if (weight > 0) wanted.emplace_back(weight, coding);
  }
  // The sort must be stable: codings of equal weight keep their order in CONTENT_CODINGS, so that
  // table settles ties.
  std::ranges::stable_sort(wanted, [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ContentCoding> codings;
  codings.reserve(CONTENT_CODINGS.size());
  for (const auto& [weight, coding] : wanted) codings.push_back(coding);
  // "identity;q=0" or "*;q=0" drops identity above; it still goes in here, at the very end, so
  // that the caller has a last resort.
  if (std::ranges::find(codings, ContentCoding::identity) == codings.end()) {
    codings.push_back(ContentCoding::identity);
  }
  return codings;
}

}  // namespace vornapp_server
