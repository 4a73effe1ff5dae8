#pragma once

#include <array>

#include "forms/field_spec.h"

namespace vornapp {

// The courier form's fields in the order they are swept and read: down the left half
// (PERSONAL INFO, BBS INFO), then down the right half (LD INFO, OTHER INFO).
// One field a row, as the table stands in the form.
// clang-format off
inline constexpr std::array<FieldSpec, 23> COURIER_FIELDS = {{
    {4, 17, 17, AnswerSlot::courier_handle},
    {5, 17, 1, AnswerSlot::courier_age},
    {6, 17, 0, AnswerSlot::courier_sex},
    {7, 17, 12, AnswerSlot::courier_voice_number},
    {8, 17, 17, AnswerSlot::courier_real_name},
    {9, 17, 1, AnswerSlot::courier_years_pirating},
    {15, 15, 27, AnswerSlot::ld_board_1},
    {16, 15, 27, AnswerSlot::ld_board_2},
    {17, 15, 27, AnswerSlot::ld_board_3},
    {18, 15, 27, AnswerSlot::voucher_1},
    {19, 15, 27, AnswerSlot::voucher_2},
    {20, 15, 27, AnswerSlot::voucher_3},
    {22, 15, 2, AnswerSlot::ld_board_total},
    {5, 48, 3, AnswerSlot::ld_amount},
    {9, 48, 2, AnswerSlot::daily_call},
    {14, 48, 27, AnswerSlot::other_info_1},
    {15, 48, 27, AnswerSlot::other_info_2},
    {16, 48, 27, AnswerSlot::other_info_3},
    {17, 48, 27, AnswerSlot::other_info_4},
    {18, 48, 27, AnswerSlot::other_info_5},
    {19, 48, 27, AnswerSlot::other_info_6},
    {20, 48, 27, AnswerSlot::other_info_7},
    {21, 48, 27, AnswerSlot::other_info_8},
}};
// clang-format on

// The site form's fields: the top half left then right (PERSONAL INFO, MISC. INFO), then the
// bottom half left then right (BBS INFO, OTHER INFO). Each has a tick box on its row.
// One field a row, as the table stands in the form.
// clang-format off
inline constexpr std::array<FieldSpec, 28> SITE_FIELDS = {{
    {3, 20, 17, AnswerSlot::site_handle, 3},
    {4, 20, 1, AnswerSlot::site_age, 3},
    {5, 20, 0, AnswerSlot::site_sex, 3},
    {6, 20, 12, AnswerSlot::site_voice_number, 3},
    {7, 20, 17, AnswerSlot::site_real_name, 3},
    {8, 20, 1, AnswerSlot::site_years_pirating, 3},
    {3, 49, 28, AnswerSlot::board_1, 45},
    {4, 49, 28, AnswerSlot::board_2, 45},
    {5, 49, 28, AnswerSlot::board_3, 45},
    {6, 49, 28, AnswerSlot::board_4, 45},
    {7, 49, 28, AnswerSlot::board_5, 45},
    {13, 21, 20, AnswerSlot::system_name, 3},
    {14, 15, 26, AnswerSlot::co_sysops, 3},
    {15, 22, 19, AnswerSlot::net_affiliations, 3},
    {16, 18, 6, AnswerSlot::megs_online, 3},
    {17, 17, 1, AnswerSlot::node_count, 3},
    {18, 15, 26, AnswerSlot::phone_numbers, 3},
    {19, 24, 17, AnswerSlot::group_affiliations, 3},
    {20, 16, 16, AnswerSlot::software, 3},
    {21, 10, 15, AnswerSlot::nup, 3},
    {13, 51, 26, AnswerSlot::other_info_1, 47},
    {14, 51, 26, AnswerSlot::other_info_2, 47},
    {15, 51, 26, AnswerSlot::other_info_3, 47},
    {16, 51, 26, AnswerSlot::other_info_4, 47},
    {17, 51, 26, AnswerSlot::other_info_5, 47},
    {18, 51, 26, AnswerSlot::other_info_6, 47},
    {19, 51, 26, AnswerSlot::other_info_7, 47},
    {20, 51, 26, AnswerSlot::other_info_8, 47},
}};
// clang-format on

}  // namespace vornapp
