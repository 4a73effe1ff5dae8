#pragma once

#include "screen/screen_image.h"

namespace vornapp {

// The four built-in pictures, composed when the program is built.
extern const ScreenImage SPLASH_SCREEN;
extern const ScreenImage MENU_SCREEN;
extern const ScreenImage COURIER_SCREEN;
extern const ScreenImage SITE_SCREEN;

}  // namespace vornapp
