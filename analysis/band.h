// One band of rows of the picture as the steps of the analysis see it: the
// band's rows and views of the planes its pass reads and writes. The
// executors lay the planes out (whole in memory, rows read from temporary
// files, arrays on a cluster's workers); a step sees their rows alone.
#pragma once

#include <array>
#include <cstdint>

#include "core/plane.h"
#include "core/row_range.h"
#include "core/rows_view.h"
#include "ratio/ratio_image.h"

namespace sd {

// The planes the passes hand each other.
enum class PlaneName {
  kPicture,   // the picture's pixels, as read from the source by the first pass
  kValidity,  // which pixels have data, read with them (none: every pixel has)
  kMapped,    // the mapped ratios, before smoothing
  kRatio,     // the ratio image
  kLuma,      // each pixel's Y: a plane where an executor keeps one instead of the picture, else the picture
  kMarks,     // the mark codes
  kNir,       // the near infrared, read with the picture where the source has it
};
// The planes the first pass reads from the picture's source (the others the
// passes make).
inline constexpr bool IsSourcePlane(PlaneName plane) {
  return plane == PlaneName::kPicture || plane == PlaneName::kValidity || plane == PlaneName::kNir;
}
inline constexpr std::array kPlaneNames = {PlaneName::kPicture, PlaneName::kValidity, PlaneName::kMapped,
                                           PlaneName::kRatio,   PlaneName::kLuma,     PlaneName::kMarks,
                                           PlaneName::kNir};

// Rows of kInvalid marks a region pass sees beside a band where another
// follows: more than the surround window's reach.
inline constexpr int kBandPadding = 6;

// The rows a region pass's planes hold for the band `rows` of a picture of
// `height` rows: kBandPadding more either side where another band follows.
inline RowRange PaddedBandRows(RowRange rows, int height) {
  return {rows.first > 0 ? rows.first - kBandPadding : 0, rows.last < height ? rows.last + kBandPadding : height};
}

struct Band {
  int width = 0;   // the picture's
  int height = 0;
  RowRange rows;   // the band's rows of the picture

  // The planes, each holding the band's rows and, where a pass reads a halo,
  // the picture's rows within it (an empty view: a plane the pass does not
  // use, or an optional one the executor does not keep).
  RowsView picture;                         // blue, green, red (3 bytes a pixel), or palette indices
  const std::uint32_t* palette = nullptr;   // an 8-bit picture's colours (PackedPalette); null for 24-bit
  RowsView validity;                        // 0 where a pixel has no data; empty: every pixel has data
  RowsView mapped;                          // the mapped ratios: rows of the smoothing's layout (kSmoothingPad)
  RowsView ratio;                           // the ratio image
  RowsView luma;                            // each pixel's Y, where an executor keeps it instead of the picture
  RowsView nir;                             // the near infrared; empty where the source has none

  // The region passes: the band's marks with `marksTop` rows of kInvalid
  // above them and as many below where another band follows (a window there
  // sees no region, as beyond the band), so that plane row r is picture row
  // r - marksTop + rows.first; the ratio, picture and luma views hold the
  // same rows.
  BytePlane* marks = nullptr;
  int marksTop = 0;

  // Optional, for the front ends that ask: the colour planes (written by the
  // counting of ratios; read by the final marks, for the chroma of rejected
  // pixels), and the detection picture (3 bytes a pixel; it may be the
  // picture's own rows, when no colour planes are given).
  const ColourPlanes* colour = nullptr;
  ColourPlanes* colourOut = nullptr;
  RowsView detection;

  bool HasBorders() const { return rows.first > 0 || rows.last < height; }
  // The marks of the band's own rows, by picture row.
  RowsView OwnMarks() const { return {marks->Row(marksTop), marks->Width(), rows.first, rows.last}; }

  // The view of a plane; null for the marks, which are a plane of their own.
  RowsView* ViewOf(PlaneName plane) {
    switch (plane) {
      case PlaneName::kPicture: return &picture;
      case PlaneName::kValidity: return &validity;
      case PlaneName::kMapped: return &mapped;
      case PlaneName::kRatio: return &ratio;
      case PlaneName::kLuma: return &luma;
      case PlaneName::kNir: return &nir;
      case PlaneName::kMarks: break;
    }
    return nullptr;
  }
  const RowsView* ViewOf(PlaneName plane) const { return const_cast<Band*>(this)->ViewOf(plane); }
};

}  // namespace sd
