/*
 * Finds the mask file beside a picture and turns it into validity, either as a whole plane or row
 * by row. In the streaming form a wrapper forwards the picture's rows and counts the rows passed,
 * because the mask reader is addressed by row number while the picture is read in sequence.
 */
#include "geo/side_mask.h"

#include <filesystem>

#include "geo/gdal_library.h"

namespace sd::geo {
namespace {

// The picture's rows, their validity from the mask file.
class MaskedRows final : public RowSource {
 public:
  MaskedRows(std::unique_ptr<RowSource> rows, std::unique_ptr<ValidityRows> mask)
      : rows_(std::move(rows)), mask_(std::move(mask)) {}

  int Width() const override { return rows_->Width(); }
  int Height() const override { return rows_->Height(); }
  bool HasValidity() const override { return true; }
  std::int64_t WholeBytes() const override { return rows_->WholeBytes(); }
  void Restart() override {
    rows_->Restart();
    next_ = 0;
  }
  void ReadRows(int count, std::uint8_t* bgr, std::uint8_t* valid) override {
    // The inner source is given no validity buffer, as the mask alone decides it; next_ moves on
    // even when the caller wants no validity, so later mask rows still match the picture's.
    rows_->ReadRows(count, bgr, nullptr);
    if (valid != nullptr) mask_->Read(next_, count, valid, 1);
    next_ += count;
  }
  bool HasNearInfrared() const override { return rows_->HasNearInfrared(); }
  void ReadNearInfrared(int count, std::uint8_t* nir) override { rows_->ReadNearInfrared(count, nir); }
  void SkipRows(int count) override {
    rows_->SkipRows(count);
    next_ += count;
  }

 private:
  std::unique_ptr<RowSource> rows_;
  std::unique_ptr<ValidityRows> mask_;
  int next_ = 0;
};

}  // namespace

std::optional<std::string> SideMaskOf(const std::string& picture) {
  for (const char* extension : {".msk", ".MSK"}) {
    // With an error code a failed lookup counts as no mask instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(picture + extension, error)) return picture + extension;
  }
  return std::nullopt;
}

ValidityPlane ReadSideMask(const std::string& picture, int width, int height) {
  const std::optional<std::string> mask = SideMaskOf(picture);
  if (!mask) return {};
  ValidityPlane valid = ValidityPlane::Unfilled(width, height);
  Gdal().openValidityRows(*mask, width, height)->Read(0, height, valid.Data(), 255);
  if (CountValid(valid, width, height) == std::int64_t{width} * height) return {};
  return valid;
}

std::unique_ptr<RowSource> WithSideMask(std::unique_ptr<RowSource> rows, const std::string& picture) {
  const std::optional<std::string> mask = SideMaskOf(picture);
  if (!mask) return rows;
  // Opened before the move below, which leaves `rows` null and its size out of reach.
  std::unique_ptr<ValidityRows> validity = Gdal().openValidityRows(*mask, rows->Width(), rows->Height());
  return std::make_unique<MaskedRows>(std::move(rows), std::move(validity));
}

}  // namespace sd::geo
