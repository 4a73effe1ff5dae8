#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace vornapp {

// The 43 named answer texts of the two forms. The courier form fills the first 23 (the last
// eight of them, other_info_1 to other_info_8, are shared with the site form); the site form
// fills its own 20 and the shared eight.
enum class AnswerSlot : std::size_t {
  courier_handle,
  courier_age,
  courier_sex,
  courier_voice_number,
  courier_real_name,
  courier_years_pirating,
  ld_board_1,
  ld_board_2,
  ld_board_3,
  voucher_1,
  voucher_2,
  voucher_3,
  ld_board_total,
  ld_amount,
  daily_call,
  other_info_1,
  other_info_2,
  other_info_3,
  other_info_4,
  other_info_5,
  other_info_6,
  other_info_7,
  other_info_8,
  site_handle,
  site_age,
  site_sex,
  site_voice_number,
  site_real_name,
  site_years_pirating,
  board_1,
  board_2,
  board_3,
  board_4,
  board_5,
  system_name,
  co_sysops,
  net_affiliations,
  megs_online,
  node_count,
  phone_numbers,
  group_affiliations,
  software,
  nup,
};

inline constexpr std::size_t ANSWER_SLOT_COUNT = 43;

// The answers, empty at start and kept for the whole run, each one typed line without its end.
class AnswerSlots {
 public:
  std::string& operator[](AnswerSlot slot) { return texts_[static_cast<std::size_t>(slot)]; }
  const std::string& operator[](AnswerSlot slot) const {
    return texts_[static_cast<std::size_t>(slot)];
  }

 private:
  std::array<std::string, ANSWER_SLOT_COUNT> texts_;
};

}  // namespace vornapp
