// The robust detection: shadow where a pixel is much darker than the lit
// surface around it in a way only a cast shadow is. A cast shadow is the
// same surface lit by the sky alone, so against the lit pixels of its
// surroundings
//   - it is dark: its brightness a small share of theirs;
//   - every channel drops by a similar factor, blue the least (the sky's
//     light is blue); a boundary between two materials (water and land, a
//     dark field and a light one) changes the colour instead;
//   - its texture goes on: its spread of brightness, relative to its mean,
//     is not much below theirs (calm water and smooth dark materials have
//     none);
// Where the picture comes with its near infrared, a shadow is dark there too
// (its darkness is the mean of the colours' and the near infrared's, and not
// far below either): sunlit vegetation, dark in the colours, is bright in
// the near infrared, and the shadows of a canopy are darker there.
// And a surrounding without any lit-versus-dark structure has no lit
// pixels far brighter than the pixel: no shadow is forced on it. The
// decisions are ratios of the pixel to its own surroundings, so that a
// change of the picture's brightness moves none of them, and a pixel is
// shadow only near a pixel that passes a stricter darkness (hysteresis) and
// among enough others that pass, so that neither noise nor a single pixel
// at a threshold flips regions; the rim of such a shadow, whose colours are
// partly those of its neighbours (the edge blurred by the lens, the pixels
// beside the object casting it), needs only to be dark. The lit surroundings
// are those of the pixel's own kind of surface, and for water (bluish) the
// lit water beside it too: calm water in the shade of a quay is dark against
// the quay, but has the light of a shadow against the water.
//
// Everything is decided from windows around each pixel, clipped to the
// picture and to its pixels with data: a band of rows needs RobustHalo()
// rows of the picture either side, and gives the same marks as the whole
// picture. Integer sums throughout, the ratios in double precision from
// them: one computation for every engine and thread count.
#pragma once

#include "core/row_range.h"
#include "core/rows_view.h"

namespace sd {

// The window of the lit surroundings: 12.8 m either side of a pixel on the
// ground, wider than most cast shadows of buildings and trees (inside a
// shadow wider than it, the lit surroundings are the shadow's own); 64
// pixels where the size of a pixel is not known (orthophotos of 10 to 50
// cm), and never fewer than 16 (coarser rasters, whose windows would hold
// too few pixels to measure).
inline constexpr int kLitRadius = 64;
inline constexpr int kNarrowestLitRadius = 16;
inline constexpr double kLitReachMetres = 12.8;
// The radius for pixels of `pixelMetres` on the ground (0: not known).
int LitRadiusFor(double pixelMetres);
// A shadow pixel lies this near a pixel of strong darkness.
inline constexpr int kSeedReach = 6;

// The picture rows beyond a band that MarkRobustShadows reads, at most.
inline constexpr int RobustHalo() { return 2 * kLitRadius + kSeedReach; }

// Marks rows `rows` of a width x height picture: `picture` its blue, green
// and red bytes, holding those rows and RobustHalo() rows either side
// within the picture; `validity` the same rows (0: no data), or empty for
// a picture whose every pixel has data; `nir` the same rows of the near
// infrared, or empty for a picture without. Writes the mark codes of `rows` to
// `marks` (kCandidate shadow, kNotCandidate not, kInvalid no data) and, if
// `evidence` is not empty, each pixel's darkness against its lit
// surroundings as a byte (255 - 255 x darkness, 0 where it is not darker;
// 0 for pixels without data) to its rows `rows`.
// `litRadius` (kNarrowestLitRadius to kLitRadius) sizes the window of the
// lit surroundings.
void MarkRobustShadows(const RowsView& picture, const RowsView& validity, const RowsView& nir, int width, int height,
                       RowRange rows, const RowsView& marks, const RowsView& evidence, int litRadius, int threads);

}  // namespace sd
