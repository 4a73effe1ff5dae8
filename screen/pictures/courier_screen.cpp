// The courier application form: four boxes of labelled field boxes under a heading.

#include <array>

#include "screen/pictures/form_picture.h"
#include "screen/pictures/pictures.h"

namespace vornapp {
namespace {

constexpr std::array<BoxSpec, 4> COURIER_BOXES = {{
    // title, top-left, bottom-right, tab at, title colours, light cells at the bottom's ends
    {"PERSONAL INFO", 2, 1, 10, 41, 4, 20, "8877FF88-877F", 4, 2},
    {"LD INFO", 2, 43, 10, 77, 46, 56, "88-77FF", 3, 2},
    {"BBS INFO", 12, 1, 23, 44, 4, 15, "87F-877F", 4, 2},
    {"OTHER INFO", 12, 46, 23, 77, 49, 62, "8877F-877F", 3, 2},
}};

constexpr std::array<PictureText, 16> COURIER_LABELS = {{
    {1, 31, "COURIER APPLICATION", "8877FF7-78877FF7788"},
    // PERSONAL INFO
    {4, 3, "HANDLE", "8877FF"},
    {5, 3, "AGE", "87F"},
    {6, 3, "SEX M/F", "87F-87F"},
    {7, 3, "VOICE #", "8877F-F"},
    {8, 3, "REAL NAME", "8877-FF77"},
    {9, 3, "YRS PIRATING", "87F-778877FF"},
    // LD INFO
    {4, 45, "HOW MUCH LD CALLING CAN YOU DO?", "887-7FF7-78-877FF77-887-7FF-778"},
    {5, 45, "$", "8"},
    {7, 45, "CAN YOU CALL KALDEWORM & YOUR", "887-7FF-7788-77FF77887-7-FF77"},
    {8, 45, "ASSIGNED BOARD EVERY DAY?", "8877FF77-8877F-F7788-77FF"},
    // BBS INFO
    {14, 3, "3 LD BOARDS YOU'RE ON", "8-87-7FF778-877FF7-78"},
    {18, 3, "3 VOUCHERS", "8-877FF778"},
    {19, 3, "(SYSOPS)", "8877FF77"},
    {21, 3, "# OF LD BOARDS YOU'RE ON TOTAL", "8-87-7F-F77887-7FF778-87-7FF77"},
    // OTHER INFO
    {22, 52, "INPUT ANY OTHER INFO", "8877F-87F-8877F-877F"},
}};

constexpr std::array<FieldBoxSpec, 23> COURIER_FIELD_BOXES = {{
    // row, "[" at, "]" at, first colour
    // PERSONAL INFO
    {4, 16, 35, 13},
    {5, 16, 19, 5},
    {6, 16, 18, 13},
    {7, 16, 30, 5},
    {8, 16, 35, 13},
    {9, 16, 19, 5},
    // LD INFO
    {5, 47, 52, 5},
    {9, 47, 51, 13},
    // BBS INFO
    {15, 14, 43, 5},
    {16, 14, 43, 13},
    {17, 14, 43, 5},
    {18, 14, 43, 13},
    {19, 14, 43, 5},
    {20, 14, 43, 13},
    {22, 14, 18, 5},
    // OTHER INFO
    {14, 47, 76, 13},
    {15, 47, 76, 5},
    {16, 47, 76, 13},
    {17, 47, 76, 5},
    {18, 47, 76, 13},
    {19, 47, 76, 5},
    {20, 47, 76, 13},
    {21, 47, 76, 5},
}};

}  // namespace

constinit const ScreenImage COURIER_SCREEN =
    make_screen_image(draw_form(COURIER_BOXES, COURIER_LABELS, COURIER_FIELD_BOXES));

}  // namespace vornapp
