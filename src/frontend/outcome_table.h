// What a mode says of each outcome lives in its message catalogue as a table of rows, one row
// per kind of outcome in a step of the work; this is the lookup both modes share. A row is a
// struct of the mode's own with at least
//   Step step;            the mode's step (an enumeration, with a value kEvery)
//   Outcome::Kind kind;   the kind it takes
//   bool anyKind;         true: it takes every kind that no row before it took
// and whatever the mode needs to say it (a message, how the outcome counts, what it names).
#ifndef DATREPACK_FRONTEND_OUTCOME_TABLE_H_
#define DATREPACK_FRONTEND_OUTCOME_TABLE_H_

#include <cstddef>

#include "common/outcome.h"

namespace datrepack::frontend {

// The first row of `rows` for step `step` that takes `kind`; failing that, the first row for
// every step (Step::kEvery) that takes it; nullptr when there is none: the mode says nothing.
template <typename Row, std::size_t n, typename Step>
constexpr const Row* rowFor(const Row (&rows)[n], Step step, Outcome::Kind kind) {
  for (const Step wanted : {step, Step::kEvery}) {
    for (const Row& row : rows) {
      if (row.step == wanted && (row.anyKind || row.kind == kind)) return &row;
    }
  }
  return nullptr;
}

// True iff every row of `rows` can be found: none comes after a row of its step that takes
// the same kind, or that takes every kind. Each catalogue asserts it of its table.
template <typename Row, std::size_t n>
constexpr bool everyRowReachable(const Row (&rows)[n]) {
  for (std::size_t later = 0; later < n; ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (rows[earlier].step == rows[later].step &&
          (rows[earlier].anyKind ||
           (!rows[later].anyKind && rows[earlier].kind == rows[later].kind))) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace datrepack::frontend

#endif  // DATREPACK_FRONTEND_OUTCOME_TABLE_H_
