#pragma once

#include <optional>

#include "platform/screen_memory.h"

namespace vornapp {

// A picture that show_screen could not store because the display could not show 80 x 25
// text (a terminal's window too small for it), kept with the screen as it stood then. A
// window can grow where a PC's display could not change: once the display can show the
// screen again, the picture goes in wherever nothing has been written since, so the screen
// comes back whole however the run started, with what was printed over the picture kept.
class RefusedPicture {
 public:
  // `picture`: the screen as show_screen would have left it; `screen`: as it stands now.
  void keep(const ScreenMemory& picture, const ScreenMemory& screen);
  void forget() { kept_.reset(); }
  bool kept() const { return kept_.has_value(); }
  // Every cell of `screen` still as it stood when the picture was kept takes the picture's;
  // then the picture is forgotten.
  void lay_under(ScreenMemory& screen);

 private:
  struct Kept {
    ScreenMemory picture;
    ScreenMemory screen_then;
  };
  std::optional<Kept> kept_;
};

}  // namespace vornapp
