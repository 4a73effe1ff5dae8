/*
 * Checks first whether an existing file of that name may be replaced, and returns the refusal
 * before anything is written; otherwise the new file is made and moved into place.
 */
#include "platform/files/file_replacement.h"

#include <optional>

#include "platform/files/new_file.h"
#include "platform/files/replacement_refusal.h"

namespace vornapp {

FileReplacement create_or_replace_file(int directory, const std::string& name,
                                       std::string_view content) {
  if (const std::optional<FileReplacement> refusal = refusal_to_replace(directory, name)) {
    return *refusal;
  }
  return put_new_file_in_place(directory, name, content);
}

}  // namespace vornapp
