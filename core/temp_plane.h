// A byte plane kept in a temporary file, for pictures whose planes do not
// fit in memory: rows are written and read a band at a time.
#pragma once

#include <cstdint>
#include <string>

namespace sd {

class TempPlane {
 public:
  // An unnamed file in `folder`: it has no name to remove, so it is gone
  // when the plane is destroyed or the process ends, however it ends (Ctrl+C
  // included). Throws sd::Error "Cannot create a temporary file in FOLDER:
  // REASON".
  TempPlane(const std::string& folder, int width, int height);
  ~TempPlane();
  TempPlane(const TempPlane&) = delete;
  TempPlane& operator=(const TempPlane&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Rows first..first+count-1, width bytes each, one after another. Throw
  // sd::Error "Cannot write a temporary file in FOLDER: REASON" (a full disk)
  // or "Cannot read a temporary file in FOLDER: REASON".
  void Write(int first, int count, const std::uint8_t* rows);
  void Read(int first, int count, std::uint8_t* rows) const;

 private:
  std::string folder_;
  int width_;
  int height_;
  int descriptor_ = -1;
};

}  // namespace sd
