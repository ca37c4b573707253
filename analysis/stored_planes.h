// Where the analysis in stripes keeps the planes its passes hand each
// other: each plane whole in memory while the memory budget holds it, else
// in a temporary file. Rows never written read as zeros, in memory as in a
// file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/band.h"
#include "core/analysis_options.h"
#include "core/plane.h"
#include "core/temp_plane.h"

namespace sd {

// A choice for each plane (indexed by PlaneName).
using PlaneChoice = std::array<bool, kPlaneNames.size()>;
inline bool Chosen(const PlaneChoice& choice, PlaneName plane) { return choice[static_cast<int>(plane)]; }

// The planes a run keeps, in the bytes of a row PlaneRowBytes gives: those
// the method's passes use, but not the validity and the near infrared of a
// source without them.
struct PlaneShape {
  int width = 0;
  int height = 0;
  bool validity = false;
  bool nir = false;
  DetectionMethod method = DetectionMethod::kHueRatio;

  bool Kept(PlaneName plane) const;
  // The bytes of the plane for the whole picture (0 for one not kept).
  std::int64_t Bytes(PlaneName plane) const;
};

class StoredPlanes {
 public:
  // Throws sd::Error (the temporary file's), std::bad_alloc.
  StoredPlanes(const std::string& folder, const PlaneShape& shape, const PlaneChoice& inMemory);

  bool Kept(PlaneName plane) const { return Memory(plane) || File(plane); }
  // The plane in memory, else null.
  BytePlane* Memory(PlaneName plane) const { return memory_[static_cast<int>(plane)].get(); }
  // The plane's file, else null.
  TempPlane* File(PlaneName plane) const { return files_[static_cast<int>(plane)].get(); }

  // Rows of a plane from and to its file, counted; safe from several
  // threads at once, for rows that do not overlap.
  void Read(PlaneName plane, int first, int count, std::uint8_t* rows) const;
  void Write(PlaneName plane, int first, int count, const std::uint8_t* rows);
  std::int64_t BytesWritten() const { return written_; }

 private:
  std::array<std::unique_ptr<BytePlane>, kPlaneNames.size()> memory_;
  std::array<std::unique_ptr<TempPlane>, kPlaneNames.size()> files_;
  std::atomic<std::int64_t> written_{0};
};

}  // namespace sd
