#pragma once

#include <array>
#include <string_view>

namespace vornapp {

// The menu's texts and where they stand: the menu picture shows them in its own colours,
// and the menu prints them again over the same cells (an item lit by the highlight, the
// credit line before its sweep).

// The five items, item n at column ITEM_COLUMN of row FIRST_ITEM_ROW - 1 + n; the dots are
// byte 250.
inline constexpr std::array<std::string_view, 5> MENU_ITEMS = {
    "\xFA\xFA\xFA\xFA\xFA"
    "Courier Application"
    "\xFA\xFA\xFA\xFA\xFA",
    "\xFA\xFA\xFA"
    "Distro Site Application"
    "\xFA\xFA\xFA",
    "\xFA\xFA\xFA"
    "Support Site Application"
    "\xFA\xFA",
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA"
    "VORN Rules"
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA",
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA"
    "Members Info"
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA",
};
inline constexpr int FIRST_ITEM_ROW = 17;
inline constexpr int ITEM_COLUMN = 27;

// The credit line on row CREDIT_ROW: the label at column 1, the credit at CREDIT_COLUMN.
inline constexpr std::string_view CREDIT_LABEL = "Codez By:";
inline constexpr std::string_view CREDIT_TEXT = "QuOrVaLiNtHeMbRaDoXy";
inline constexpr int CREDIT_ROW = 23;
inline constexpr int CREDIT_LABEL_COLUMN = 1;
inline constexpr int CREDIT_COLUMN = 11;

}  // namespace vornapp
