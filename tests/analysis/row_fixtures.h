// In-memory pictures and results for the analysis in stripes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bitmap.h"
#include "core/validity.h"
#include "picture/row_stream.h"

namespace sd::testing_stripes {

// The rows of a 24-bit bitmap and its validity plane (empty: all valid).
class BitmapRows final : public RowSource {
 public:
  // `anyRows`: a source that reads any rows at any time, from any thread.
  BitmapRows(const Bitmap& picture, const ValidityPlane& valid, bool anyRows = false)
      : picture_(picture), valid_(valid), anyRows_(anyRows) {}
  int Width() const override { return picture_.Width(); }
  int Height() const override { return picture_.Height(); }
  bool HasValidity() const override { return !valid_.Empty(); }
  void Restart() override { next_ = 0; }
  void ReadRows(int count, std::uint8_t* bgr, std::uint8_t* valid) override;
  bool ReadsAnyRows() const override { return anyRows_; }
  void ReadRowsAt(int first, int count, std::uint8_t* bgr, std::uint8_t* valid, std::uint8_t* nir) override;

 private:
  void CopyRows(int first, int count, std::uint8_t* bgr, std::uint8_t* valid) const;

  const Bitmap& picture_;
  const ValidityPlane& valid_;
  bool anyRows_;
  int next_ = 0;
};

// Keeps every row written to it.
class KeptRows final : public RowSink {
 public:
  explicit KeptRows(int bytesPerRow) : bytesPerRow_(bytesPerRow) {}
  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t*) override {
    bytes.insert(bytes.end(), pixels, pixels + static_cast<std::size_t>(count) * bytesPerRow_);
  }
  void Commit() override { committed = true; }

  std::vector<std::uint8_t> bytes;
  bool committed = false;

 private:
  int bytesPerRow_;
};

// The rows of a bitmap or plane one after another, without padding.
std::vector<std::uint8_t> RowBytes(const Bitmap& bitmap);

}  // namespace sd::testing_stripes
