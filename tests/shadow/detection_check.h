// Helpers shared by the detection tests: pixel colours of 24-bit pictures,
// the colour planes of a picture, and the agreement of marks and picture.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "core/bitmap.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "shadow/ycbcr.h"

namespace sd::test {

using Colour = std::array<int, 3>;  // red, green, blue

inline void SetColour(Bitmap& picture, int x, int y, const Colour& c) {
  std::uint8_t* pixel = picture.Row(y) + 3 * x;
  pixel[0] = static_cast<std::uint8_t>(c[2]);
  pixel[1] = static_cast<std::uint8_t>(c[1]);
  pixel[2] = static_cast<std::uint8_t>(c[0]);
}

inline Colour ColourAt(const Bitmap& picture, int x, int y) {
  const std::uint8_t* pixel = picture.Row(y) + 3 * x;
  return {pixel[2], pixel[1], pixel[0]};
}

// The colour planes the ratio image command gives for `picture`.
inline ColourPlanes ColourOf(const Bitmap& picture) {
  const int width = picture.Width();
  const int height = picture.Height();
  ColourPlanes colour{BytePlane(width, height), BytePlane(width, height), BytePlane(width, height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Colour c = ColourAt(picture, x, y);
      colour.red[y][x] = static_cast<std::uint8_t>(c[0]);
      colour.green[y][x] = static_cast<std::uint8_t>(c[1]);
      colour.blue[y][x] = static_cast<std::uint8_t>(c[2]);
    }
  return colour;
}

// Every mark is a code; shadow (1, 2) is white; every other pixel shows its
// own colour after the round trip through YCbCr (unmarked pixels keep their
// chroma, rejected ones get it back from the colour planes).
inline void ExpectDetectionAgreesWithMarks(const Bitmap& picture, const DetectionResult& result) {
  ASSERT_EQ(result.detection.Format(), PixelFormat::Bgr24);
  ASSERT_EQ(result.detection.Width(), picture.Width());
  ASSERT_EQ(result.detection.Height(), picture.Height());
  ASSERT_EQ(result.marks.Width(), picture.Width());
  ASSERT_EQ(result.marks.Height(), picture.Height());
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const std::uint8_t mark = result.marks[y][x];
      ASSERT_TRUE(mark == kNotCandidate || mark == kCandidate || mark == kReaccepted || mark == kRejected) << +mark;
      Colour expected{255, 255, 255};
      if (mark == kNotCandidate || mark == kRejected) {
        const Colour c = ColourAt(picture, x, y);
        const YCbCr converted = ToYCbCr(c[0], c[1], c[2]);
        const Rgb shown = ToRgb(converted.y, converted.cb, converted.cr);
        expected = {shown.red, shown.green, shown.blue};
      }
      ASSERT_EQ(ColourAt(result.detection, x, y), expected) << x << "," << y << " mark " << +mark;
    }
}

}  // namespace sd::test
