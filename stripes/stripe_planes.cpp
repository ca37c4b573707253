/*
 * Moves stripes between the temporary planes and memory. EmptyStripe lays out the padded planes,
 * LoadStripe fills in the stripe's own rows, and StoreMarks writes back those same rows, so
 * padding never reaches the files.
 */
#include "stripes/stripe_planes.h"

#include "shadow/shadow_detect.h"

namespace sd {
namespace {

void LoadRows(const TempPlane& plane, const LoadedStripe& stripe, BytePlane& into) {
  plane.Read(stripe.rows.first, stripe.rows.Count(), into.Row(stripe.top));
}

}  // namespace

LoadedStripe EmptyStripe(RowRange rows, int height, int width, bool withRatio, bool withLuma) {
  LoadedStripe stripe;
  stripe.rows = rows;
  // Rows 256 to 512 of a picture of 1000 get 6 padding rows on both sides, 268 in all; the
  // picture's first and last stripes have none at its edge.
  stripe.top = rows.first > 0 ? kStripePadding : 0;
  const int bottom = rows.last < height ? kStripePadding : 0;
  const int planeRows = stripe.top + rows.Count() + bottom;
  stripe.marks = BytePlane(width, planeRows);
  // Only the padding keeps this value once LoadStripe has read the marks.
  stripe.marks.Fill(kInvalid);
  if (withRatio) stripe.ratio = BytePlane(width, planeRows);
  if (withLuma) stripe.luma = BytePlane(width, planeRows);
  return stripe;
}

LoadedStripe LoadStripe(StripePlanes& planes, RowRange rows, int height, bool withRatio, bool withLuma) {
  LoadedStripe stripe = EmptyStripe(rows, height, planes.marks.Width(), withRatio, withLuma);
  LoadRows(planes.marks, stripe, stripe.marks);
  if (withRatio) LoadRows(planes.ratio, stripe, stripe.ratio);
  if (withLuma) LoadRows(planes.luma, stripe, stripe.luma);
  return stripe;
}

void StoreMarks(StripePlanes& planes, const LoadedStripe& stripe) {
  planes.marks.Write(stripe.rows.first, stripe.rows.Count(), stripe.marks.Row(stripe.top));
}

}  // namespace sd
