/*
 * Works out which planes a run needs and gives each of them one home, in memory or in a temporary
 * file. The shape tells what is kept and how large it is, and the store's constructor follows it.
 * Reading and writing here go to the files alone; callers look for the plane in memory first.
 */
#include "analysis/stored_planes.h"

#include <algorithm>
#include <span>

#include "analysis/plan.h"

namespace sd {

bool PlaneShape::Kept(PlaneName plane) const {
  if ((plane == PlaneName::kValidity && !validity) || (plane == PlaneName::kNir && !nir)) return false;
  // The optional uses are all switched on, because the planes are made before it is known which
  // outputs are asked for.
  const Keeping every{.lumas = true, .detection = true, .nir = true};
  const std::span<const Pass> plan = AnalysisPlan(method);
  return std::any_of(plan.begin(), plan.end(),
                     [&](const Pass& pass) { return ReadsPlane(pass, plane, every) || WritesPlane(pass, plane, every); });
}

std::int64_t PlaneShape::Bytes(PlaneName plane) const {
  return Kept(plane) ? std::int64_t{PlaneRowBytes(plane, width)} * height : 0;
}

StoredPlanes::StoredPlanes(const std::string& folder, const PlaneShape& shape, const PlaneChoice& inMemory) {
  for (const PlaneName plane : kPlaneNames) {
    if (!shape.Kept(plane)) continue;
    const int row = PlaneRowBytes(plane, shape.width);
    if (Chosen(inMemory, plane))
      memory_[static_cast<int>(plane)] = std::make_unique<BytePlane>(row, shape.height);
    else
      files_[static_cast<int>(plane)] = std::make_unique<TempPlane>(folder, row, shape.height);
  }
}

void StoredPlanes::Read(PlaneName plane, int first, int count, std::uint8_t* rows) const {
  File(plane)->Read(first, count, rows);
}

void StoredPlanes::Write(PlaneName plane, int first, int count, const std::uint8_t* rows) {
  // The plane must be one kept in a file, as its pointer is null otherwise.
  TempPlane& file = *File(plane);
  file.Write(first, count, rows);
  // Atomic, since stripes running at once add to it.
  written_ += std::int64_t{count} * file.Width();
}

}  // namespace sd
