// The rows of GDAL's mask file beside a picture (the GDAL part of
// geo/side_mask.h).
#include <gdal_priv.h>

#include <algorithm>
#include <vector>

#include "core/error.h"
#include "geo/gdal_functions.h"
#include "geo/gdal_session.h"

namespace sd::geo::gdal {
namespace {

// Holds the mask dataset open between reads, so its size and bands are checked once, in the
// constructor, and Read can rely on them.
class MaskFileRows final : public ValidityRows {
 public:
  MaskFileRows(const std::string& path, int width, int height) : path_(path), width_(width) {
    UseGdal();
    GdalErrors errors;
    dataset_.reset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!dataset_) throw Error("Cannot read file " + path + ": " + errors.Message("GDAL cannot open it"));
    if (dataset_->GetRasterXSize() != width || dataset_->GetRasterYSize() != height) {
      throw Error("Cannot read file " + path + ": the mask is " + std::to_string(dataset_->GetRasterXSize()) + " x " +
                  std::to_string(dataset_->GetRasterYSize()) + " pixels, its picture " + std::to_string(width) +
                  " x " + std::to_string(height));
    }
    // A mask for each band, or one for all (GDAL's own kinds of .msk).
    bands_ = std::min(3, dataset_->GetRasterCount());
    if (bands_ < 1) throw Error("Cannot read file " + path + ": the mask has no band");
  }

  // Fills `count` rows of width_ bytes each, starting at picture row `first`. A pixel keeps
  // validByte only if no band read has 0 there: samples 255, 0, 255 give 0.
  void Read(int first, int count, std::uint8_t* valid, std::uint8_t validByte) override {
    // Stricter than at opening: a mask decoded only in part must not pass as real validity.
    GdalErrors errors(GdalWarnings::kFailures);
    row_.resize(static_cast<std::size_t>(width_));
    for (int y = 0; y < count; ++y) {
      // Widened before multiplying, since 50000 rows of 50000 pixels exceed an int.
      std::uint8_t* out = valid + static_cast<std::size_t>(y) * width_;
      std::fill(out, out + width_, validByte);
      for (int b = 1; b <= bands_; ++b) {
        // RasterIO can return CE_None although a warning was recorded, so Failed() is asked after
        // each call.
        if (dataset_->GetRasterBand(b)->RasterIO(GF_Read, 0, first + y, width_, 1, row_.data(), width_, 1, GDT_Byte,
                                                 0, 0, nullptr) != CE_None ||
            errors.Failed())
          throw Error("Cannot read file " + path_ + ": " + errors.Message("GDAL cannot read it"));
        for (int x = 0; x < width_; ++x)
          if (row_[x] == 0) out[x] = 0;
      }
    }
  }

 private:
  std::string path_;
  int width_;
  int bands_ = 1;
  GDALDatasetUniquePtr dataset_;
  // Scratch for one row of one band, shared by all calls of Read, so two calls on one object must
  // not overlap.
  std::vector<std::uint8_t> row_;
};

}  // namespace

std::unique_ptr<ValidityRows> OpenValidityRows(const std::string& path, int width, int height) {
  return std::make_unique<MaskFileRows>(path, width, height);
}

}  // namespace sd::geo::gdal
