// The site application form, for distro sites and support sites alike: four boxes of
// labelled field boxes, each field with a tick box beside it.

#include <array>

#include "screen/pictures/form_picture.h"
#include "screen/pictures/pictures.h"

namespace vornapp {
namespace {

constexpr std::array<BoxSpec, 4> SITE_BOXES = {{
    // title, top-left, bottom-right, tab at, title colours, light cells at the bottom's ends
    {"PERSONAL INFO", 1, 1, 9, 41, 5, 21, "8877FF88-877F", 4, 2},
    {"MISC. INFO", 1, 43, 9, 79, 52, 65, "88778-F778", 3, 2},
    {"BBS INFO", 11, 1, 22, 43, 4, 15, "87F-877F", 4, 1},
    {"OTHER INFO", 11, 45, 22, 79, 49, 62, "8877F-877F", 4, 4},
}};

constexpr std::array<PictureText, 17> SITE_LABELS = {{
    // PERSONAL INFO
    {3, 6, "HANDLE", "8877FF"},
    {4, 6, "AGE", "87F"},
    {5, 6, "SEX M/F", "87F-87F"},
    {6, 6, "VOICE #", "8877F-F"},
    {7, 6, "REAL NAME", "8877-FF77"},
    {8, 6, "YRS PIRATING", "87F-778877FF"},
    // MISC. INFO
    {8, 47, "LIST FIVE BOARDS YOUR'RE ON", "877F-8778-FF7788-FF77888-F8"},
    // BBS INFO
    {13, 5, "NAME OF SYSTEM", "8877-87-8877FF"},
    {14, 5, "CO-SYSOPS", "8877FF887"},
    {15, 5, "NET AFFILIATIONS", "887-7FF8877FF887"},
    {16, 5, "MEGZ ONLINE", "8877-FF7788"},
    {17, 5, "# OF NODEZ", "8-87-7FF88"},
    {18, 5, "FONE #'S", "8877-FFF"},
    {19, 5, "GROUP AFFILIATIONS", "8877F-F7788FF7788F"},
    {20, 5, "SOFTWARE", "8877FF77"},
    {21, 5, "NUP", "887"},
    // OTHER INFO
    {21, 52, "INPUT ANY OTHER INFO", "8877F-87F-8877F-877F"},
}};

constexpr std::array<FieldBoxSpec, 28> SITE_FIELD_BOXES = {{
    // row, "[" at, "]" at, first colour (twice where the first two squares share it)
    // PERSONAL INFO
    {3, 19, 38, 13},
    {4, 19, 22, 5},
    {5, 19, 21, 13},
    {6, 19, 33, 5},
    {7, 19, 38, 13},
    {8, 19, 22, 5},
    // MISC. INFO
    {3, 48, 78, 13, 13},
    {4, 48, 78, 5, 5},
    {5, 48, 78, 13, 13},
    {6, 48, 78, 5, 5},
    {7, 48, 78, 13, 13},
    // BBS INFO
    {13, 20, 42, 13},
    {14, 14, 42, 13},
    {15, 21, 42, 13},
    {16, 17, 25, 5},
    {17, 16, 19, 13},
    {18, 14, 42, 5},
    {19, 23, 42, 5},
    {20, 15, 33, 5},
    {21, 9, 26, 13},
    // OTHER INFO
    {13, 50, 78, 13, 13},
    {14, 50, 78, 5, 5},
    {15, 50, 78, 13, 13},
    {16, 50, 78, 5, 5},
    {17, 50, 78, 13, 13},
    {18, 50, 78, 5, 5},
    {19, 50, 78, 13, 13},
    {20, 50, 78, 5, 5},
}};

constexpr std::array<TickBoxSpec, 4> SITE_TICK_BOXES = {{
    // columns from, rows
    {2, 3, 8},
    {2, 13, 21},
    {44, 3, 7},
    {46, 13, 20},
}};

}  // namespace

constinit const ScreenImage SITE_SCREEN =
    make_screen_image(draw_form(SITE_BOXES, SITE_LABELS, SITE_FIELD_BOXES, SITE_TICK_BOXES));

}  // namespace vornapp
