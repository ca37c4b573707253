/*
 * Makes synthetic pictures from a formula, writes them through a row sink, and works out the
 * samples and mask a reader of such a file should give. The shape held in the picture drives each
 * step: its bands, mask, overviews and nodata decide how rows are filled, written and expected
 * back. Nothing is random, so equal shapes give equal pixels.
 */
#include "tests/geo/cog_test_pictures.h"

#include <algorithm>
#include <memory>

#include "geo/row_sinks.h"
#include "tests/geo/raster_fixtures.h"

namespace sd::test {

CogPicture MakeCogPicture(const geo::CogShape& shape, const geo::Georeference& georeference) {
  CogPicture p{shape, georeference, {}, {}};
  const bool codes = shape.bands == 1 && shape.overviews == geo::Overviews::kNearest;
  const int w = shape.width, h = shape.height;
  p.rows.resize(static_cast<std::size_t>(w) * h * shape.bands);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int b = 0; b < shape.bands; ++b) {
        const unsigned v = static_cast<unsigned>(x * 7 + y * 13 + b * 101 + (x * y) % 31);
        // Codes form a checkerboard of 0 and 255 in cells 3 wide and 5 high: x = 2, y = 0 gives 0,
        // x = 3 gives 255. Other samples keep the low eight bits of v.
        p.rows[(static_cast<std::size_t>(y) * w + x) * shape.bands + b] =
            codes ? ((x / 3 + y / 5) % 2 ? 255 : 0) : static_cast<std::uint8_t>(v);
      }
  if (shape.masked) {
    p.valid.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool block = x >= w / 4 && x < w / 2 && y >= h / 3 && y < h / 2;
        // Valid pixels carry 1 or 255, so code that takes only one of them for valid shows up: in
        // row 0, x = 1 gives 1, x = 3 gives 255 and x = 7 gives 0.
        p.valid[static_cast<std::size_t>(y) * w + x] = (x + 2 * y) % 7 == 0 || block ? 0 : x % 3 ? 1 : 255;
      }
  }
  return p;
}

// Bands count from 1, and invalid pixels take the nodata value if the shape has one.
std::vector<std::uint8_t> BandOf(const CogPicture& p, int band) {
  const std::size_t pixels = static_cast<std::size_t>(p.shape.width) * p.shape.height;
  std::vector<std::uint8_t> out(pixels);
  const int at = p.shape.bands == 3 ? 3 - band : 0;  // red is the third byte of a row's pixel
  for (std::size_t i = 0; i < pixels; ++i) {
    out[i] = p.rows[i * p.shape.bands + at];
    if (p.shape.noData && !p.valid.empty() && !p.valid[i]) out[i] = *p.shape.noData;
  }
  return out;
}

std::vector<std::uint8_t> MaskOf(const CogPicture& p) {
  // Without validity the loop changes nothing and the mask stays 255.
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(p.shape.width) * p.shape.height, 255);
  for (std::size_t i = 0; i < p.valid.size(); ++i) mask[i] = p.valid[i] ? 255 : 0;
  return mask;
}

// `band` is the rows per call and must be positive; 2600 rows by 333 end with a band of 269.
void WriteCogPicture(const std::string& path, const CogPicture& p, int band) {
  const std::unique_ptr<RowSink> sink = geo::CreateRowSink(
      path, p.shape.width, p.shape.height, p.shape.bands == 3 ? PixelFormat::Bgr24 : PixelFormat::Indexed8,
      p.georeference, p.shape.masked, MakeGrayPalette(), 0, p.shape.overviews, p.shape.noData);
  const std::size_t rowBytes = static_cast<std::size_t>(p.shape.width) * p.shape.bands;
  for (int y = 0; y < p.shape.height; y += band) {
    const int count = std::min(band, p.shape.height - y);
    sink->WriteRows(count, &p.rows[y * rowBytes],
                    p.valid.empty() ? nullptr : &p.valid[static_cast<std::size_t>(y) * p.shape.width]);
  }
  sink->Commit();
}

geo::Georeference ControlPointsGrid() {
  geo::Georeference georeference;
  // The fourth point is off the plane through the others, which would give 6589962, so no affine
  // transform fits all four exactly.
  georeference.controlPoints = {{"1", 0, 0, 542000, 6590000, 0},
                                {"2", 100, 0, 542040, 6590002, 0},
                                {"3", 0, 100, 541998, 6589960, 0},
                                {"4", 100, 100, 542038, 6589961, 0}};
  georeference.controlPointCrs = EstonianGrid().crs;
  return georeference;
}

}  // namespace sd::test
