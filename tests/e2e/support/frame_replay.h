#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vornapp::e2e {

// One screen update as the program sent it: everything after the previous update, up to and
// including the end of its synchronized update.
struct FrameCost {
  std::size_t bytes = 0;
  // Cells whose character or colours differ from before the update (a blank's foreground
  // does not count: it shows no ink).
  int changed_cells = 0;
  // The least a terminal needs to be told for those cells: for each run of changed cells in
  // a row a cursor move, its characters in UTF-8, and SGR for each colour that changes
  // between runs (the synchronized update's own 16 bytes not included).
  std::size_t minimum_bytes = 0;
};

// The length of the sequences that open and close one synchronized update.
inline constexpr std::size_t SYNCHRONIZED_UPDATE_FRAMING = 16;

// Replays `output` into a fresh terminal of the given size, one synchronized update at a
// time, and measures each. Bytes after the last complete update are left out.
std::vector<FrameCost> replay_frames(std::string_view output, int rows, int columns);

}  // namespace vornapp::e2e
