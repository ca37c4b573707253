/*
 * Turns sizes, zooms, pixels, marks and timings into short strings, and keeps no state between
 * calls. Numbers whose decimals are chosen at run time go through Formatted, and colours through
 * Rgb. The PixelText that takes a validity plane settles the no-data case first and leaves the
 * rest to the plain one. Neither checks x and y against the picture, so callers must pass a pixel
 * inside it.
 */
#include "app/status_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/sizes.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// The format must contain "%.*f", whose star consumes decimals before value is read. Text beyond
// 63 characters is cut off.
std::string Formatted(const char* format, double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, format, decimals, value);
  return text;
}

std::string Rgb(const PaletteEntry& entry) {
  return "R " + std::to_string(entry.red) + " G " + std::to_string(entry.green) + " B " + std::to_string(entry.blue);
}

}  // namespace

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string ZoomText(double zoom) {
  const double percent = zoom * 100;
  // The decimals are chosen before rounding: 1/12 gives "8.3 %", 0.0996 gives "10.0 %".
  return Formatted("%.*f %%", percent, percent >= 10 ? 0 : 1);
}

std::string PixelText(const Bitmap& picture, int x, int y) {
  const std::string where = "x " + std::to_string(x) + ", y " + std::to_string(y) + ": ";
  const std::uint8_t* pixel = picture.Row(y) + x * picture.BytesPerPixel();
  // The bytes lie blue first, hence the reversed indices; Rgb does not read the final 0.
  if (picture.Format() == PixelFormat::Bgr24) return where + Rgb({pixel[2], pixel[1], pixel[0], 0});
  if (IsGrayPalette(picture.Palette())) return where + std::to_string(pixel[0]);
  return where + "index " + std::to_string(pixel[0]) + " (" + Rgb(picture.Palette().entries[pixel[0]]) + ")";
}

std::string PixelText(const Bitmap& picture, const ValidityPlane& valid, int x, int y) {
  if (!valid.Empty() && valid.Row(y)[x] == 0) return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": no data";
  return PixelText(picture, x, y);
}

std::string CrsName(const std::string& wkt) {
  // WKT 1 and 2 both open with KEYWORD["name", ...
  const std::size_t open = wkt.find("[\"");
  if (open == std::string::npos) return std::string();
  const std::size_t close = wkt.find('"', open + 2);
  if (close == std::string::npos) return std::string();
  // For GEOGCS["WGS 84", open is 6 and close is 14, so six characters are taken from position 8.
  return wkt.substr(open + 2, close - open - 2);
}

std::string MapText(const geo::Georeference& georeference, int x, int y) {
  if (!georeference.transform) return std::string();
  const std::array<double, 6>& t = *georeference.transform;
  const double column = x + 0.5;
  const double row = y + 0.5;
  const double mapX = t[0] + column * t[1] + row * t[2];
  const double mapY = t[3] + column * t[4] + row * t[5];
  // One decimal more than the pixel's size needs: 0.2 m pixels give
  // centimetres, 1e-5 degree pixels give six decimals.
  const double pixel = std::max({std::fabs(t[1]), std::fabs(t[2]), std::fabs(t[4]), std::fabs(t[5])});
  // 30 m pixels give ceil(-1.48) + 1 = 0 decimals. A pixel size of zero has no finite logarithm,
  // so it gets 2.
  const int decimals = pixel > 0 ? std::clamp(static_cast<int>(std::ceil(-std::log10(pixel))) + 1, 0, 9) : 2;
  return "map " + Formatted("%.*f", mapX, decimals) + ", " + Formatted("%.*f", mapY, decimals);
}

std::string ShadowShareText(const BytePlane& marks) {
  std::int64_t shadow = 0;
  std::int64_t withData = 0;
  for (std::size_t i = 0; i < marks.Size(); ++i) {
    const std::uint8_t mark = marks.Data()[i];
    shadow += IsShadowMark(mark);
    withData += mark != kInvalid;
  }
  if (withData == 0) return "shadow -";
  // The 100.0 makes the division floating-point: 1 of 8 gives 12.5.
  return "shadow " + Formatted("%.*f %%", 100.0 * shadow / withData, 1);
}

std::string ProgressText(const std::string& pass, double seconds, std::optional<double> secondsLeft) {
  if (secondsLeft) return pass + ", " + DurationText(*secondsLeft) + " left";
  return pass + ", " + DurationText(seconds) + " so far";
}

}  // namespace sd
