// Row-pointer views of a plane, for the operations that take their planes as
// arrays of row pointers (the filters and the smoothing).
#pragma once

#include <vector>

#include "core/plane.h"

namespace sd {

// One pointer per row of `plane`, valid while the plane lives unresized.
template <typename T>
std::vector<T*> RowPointers(Plane<T>& plane) {
  std::vector<T*> rows(plane.Height());
  for (int y = 0; y < plane.Height(); ++y) rows[y] = plane.Row(y);
  return rows;
}

template <typename T>
std::vector<const T*> RowPointers(const Plane<T>& plane) {
  std::vector<const T*> rows(plane.Height());
  for (int y = 0; y < plane.Height(); ++y) rows[y] = plane.Row(y);
  return rows;
}

}  // namespace sd
