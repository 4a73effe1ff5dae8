#pragma once

#include "forms/answer_slot.h"

namespace vornapp {

// One form field: the box on `row` whose cells run from `column` to `column` + `sweep_count`,
// the slot that receives its answer, and (site form only) the column of its tick mark.
struct FieldSpec {
  int row;
  int column;
  int sweep_count;
  AnswerSlot answer_slot;
  int mark_column = 0;
};

}  // namespace vornapp
