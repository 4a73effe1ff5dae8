#include "interpreter/text_file.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/letter_case.h"

namespace vornapp {

namespace {

bool is_plain_name(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\*?") == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> find_text_file(const std::filesystem::path& directory,
                                                    std::string_view name) {
  if (!is_plain_name(name)) return std::nullopt;
  std::error_code error;
  std::optional<std::filesystem::path> found;
  std::string found_name;
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string entry_name = entry->path().filename().string();
    if (!same_in_any_case(entry_name, name)) continue;
    std::error_code status_error;
    if (!entry->is_regular_file(status_error) && !entry->is_fifo(status_error)) continue;
    if (entry_name == name) return entry->path();
    if (!found || entry_name < found_name) {
      found = entry->path();
      found_name = entry_name;
    }
  }
  return found;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  constexpr std::size_t CHUNK = 64 * 1024;
  std::string text;
  while (text.size() < limit) {
    const std::size_t start = text.size();
    text.resize(start + std::min(CHUNK, limit - start));
    file.read(text.data() + start, static_cast<std::streamsize>(text.size() - start));
    text.resize(start + static_cast<std::size_t>(file.gcount()));
    const std::size_t mark = text.find(END_OF_FILE_MARK, start);
    if (mark != std::string::npos) {
      text.resize(mark);
      return text;
    }
    if (file.eof()) return text;
    if (!file) return std::nullopt;
  }
  return text;
}

}  // namespace vornapp
