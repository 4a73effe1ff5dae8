/*
 * Restores a refused picture by comparing each cell with the snapshot kept beside it.
 */
#include "screen/refused_picture.h"

namespace vornapp {

void RefusedPicture::keep(const ScreenMemory& picture, const ScreenMemory& screen) {
  kept_ = Kept{picture, screen};
}

void RefusedPicture::lay_under(ScreenMemory& screen) {
  if (!kept_) return;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      // A cell rewritten with its old value also matches, so the picture replaces it.
      if (screen.cell(row, column) == kept_->screen_then.cell(row, column)) {
        screen.set_cell(row, column, kept_->picture.cell(row, column));
      }
    }
  }
  kept_.reset();
}

}  // namespace vornapp
