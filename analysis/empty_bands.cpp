/*
 * Replaces the analysis of bands of alike pixels without data by copies of a row from one small
 * band, run once for a group. In the first group a stripe that qualifies makes that band; Begin
 * runs it on later groups before their stripes call Fill. Its planes carry over from group to
 * group, so the groups must come in plan order. Only the middle row is copied, since its whole
 * reach lies inside the band.
 */
#include "analysis/empty_bands.h"

#include <algorithm>
#include <cstring>

#include "ratio/fast_smooth.h"

namespace sd {
namespace {

using enum PlaneName;

// Blue lies in the low byte and the near infrared in the high one: colour bytes 1, 2, 3 and near
// infrared 4 give 0x04030201. EmptyBand's constructor unpacks the same order.
std::uint32_t PixelOf(const std::uint8_t* bgr, std::uint8_t nir) {
  return bgr[0] | bgr[1] << 8 | bgr[2] << 16 | std::uint32_t{nir} << 24;
}

bool IsRegionGroup(std::span<const Pass> group) {
  return std::any_of(group.begin(), group.end(), [](const Pass& pass) { return pass.regions; });
}

int GroupHalo(std::span<const Pass> group) {
  int halo = 0;
  for (const Pass& pass : group)
    for (const PlaneUse& use : pass.planes) halo = std::max(halo, use.halo);
  return halo;
}

// Row y of a plane's view as the plane keeps it: the mapped ratios with
// their spare bytes either side.
std::uint8_t* StoredRow(const RowsView& view, PlaneName plane, int y) {
  return view.Row(y) - (plane == kMapped ? kSmoothingPad : 0);
}

}  // namespace

std::optional<std::uint32_t> AlikeEmptyPixel(const Band& band) {
  // With a palette the picture's rows hold one index a pixel, which the three-byte comparison
  // below does not fit.
  if (band.validity.Empty() || band.palette) return std::nullopt;
  const int width = band.width;
  const std::uint8_t* first = band.picture.Row(band.rows.first);
  const std::uint8_t firstNir = band.nir.Empty() ? 0 : band.nir.Row(band.rows.first)[0];
  // Rows of the first pixel, to compare whole rows with.
  std::vector<std::uint8_t> colour(3 * static_cast<std::size_t>(width)), zeros(width, 0), nir(width, firstNir);
  for (int x = 0; x < width; ++x) std::memcpy(&colour[3 * static_cast<std::size_t>(x)], first, 3);
  for (int y = band.rows.first; y < band.rows.last; ++y) {
    if (std::memcmp(band.validity.Row(y), zeros.data(), zeros.size()) != 0 ||
        std::memcmp(band.picture.Row(y), colour.data(), colour.size()) != 0 ||
        (!band.nir.Empty() && std::memcmp(band.nir.Row(y), nir.data(), nir.size()) != 0))
      return std::nullopt;
  }
  return PixelOf(first, firstNir);
}

int EmptyReach(std::span<const Pass> plan) {
  int reach = 0;
  for (const Pass& pass : plan)
    if (!pass.regions) reach += GroupHalo({&pass, 1});
  return reach;
}

bool EmptyRowsApply(std::span<const Pass> group) {
  const std::span<const Pass> plan = PlanHolding(group);
  // The group must be a span into its plan, since its place is found by pointer difference.
  const std::size_t first = static_cast<std::size_t>(&group.front() - plan.data());
  return !IsRegionGroup(plan.first(first + group.size()));
}

bool TakesEmptyRows(std::span<const Pass> group, const BandLayout& layout,
                    std::span<const std::optional<std::uint32_t>> pixels, int band) {
  if (!EmptyRowsApply(group) || !pixels[band]) return false;
  // The first group returns before looking at other bands' pixels, which may still be being read.
  if (&group.front() == &PlanHolding(group).front()) return true;
  const int reach = 2 * EmptyReach(PlanHolding(group));
  const RowRange rows = layout.bands[band];
  for (std::size_t b = 0; b < layout.bands.size(); ++b) {
    const RowRange other = layout.bands[b];
    const bool near = other.last > rows.first - reach && other.first < rows.last + reach;
    // With reach at 10, a band of rows 100 to 199 ignores one whose last is 90 and checks one
    // whose last is 91. A near band without an alike pixel has no value here, and so differs.
    if (near && pixels[b] != pixels[band]) return false;
  }
  return true;
}

EmptyBand::EmptyBand(std::span<const Pass> plan, int width, std::uint32_t pixel, bool nir)
    : middle_(EmptyReach(plan)) {
  const int height = 2 * middle_ + 1;
  band_.width = width;
  band_.height = height;
  band_.rows = {0, height};
  picture_ = BytePlane::Unfilled(3 * width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* bgr = picture_.Row(y) + 3 * x;
      bgr[0] = pixel & 0xff;
      bgr[1] = pixel >> 8 & 0xff;
      bgr[2] = pixel >> 16 & 0xff;
    }
  validity_ = BytePlane(width, height);  // no pixel has data
  mapped_ = BytePlane(width + 2 * kSmoothingPad, height);
  ratio_ = BytePlane(width, height);
  luma_ = BytePlane(width, height);
  marks_ = BytePlane(width, height);
  band_.picture = ViewOf(picture_);
  band_.validity = ViewOf(validity_);
  band_.mapped = ViewOf(mapped_);
  band_.mapped.base += kSmoothingPad;
  band_.ratio = ViewOf(ratio_);
  band_.luma = ViewOf(luma_);
  // band_ points into this object's own planes, so a copied or moved EmptyBand would still write
  // the old one's marks. marksTop stays 0, as the band is the whole of its small picture.
  band_.marks = &marks_;
  if (nir) {
    nir_ = BytePlane(width, height);
    nir_.Fill(static_cast<std::uint8_t>(pixel >> 24));
    band_.nir = ViewOf(nir_);
  }
}

Findings EmptyBand::Run(std::span<const Pass> group, const Decisions& decided, const AnalysisOptions& how) {
  Findings found;
  for (const Pass& pass : group) found = pass.step(band_, decided, BandDecisions{}, how);
  return found;
}

void EmptyBand::Fill(std::span<const Pass> group, Band& band) const {
  for (const PlaneName plane : kPlaneNames) {
    if (!std::any_of(group.begin(), group.end(), [&](const Pass& pass) { return WritesPlane(pass, plane); }))
      continue;
    if (plane == kMarks) {
      if (!band.marks) continue;
      const RowsView own = band.OwnMarks();
      for (int y = band.rows.first; y < band.rows.last; ++y) std::memcpy(own.Row(y), marks_.Row(middle_), band.width);
      continue;
    }
    const RowsView& view = *band.ViewOf(plane);
    if (view.Empty()) continue;
    const RowsView& made = *band_.ViewOf(plane);
    const std::size_t bytes = PlaneRowBytes(plane, band.width);
    for (int y = band.rows.first; y < band.rows.last; ++y)
      std::memcpy(StoredRow(view, plane, y), StoredRow(made, plane, middle_), bytes);
  }
}

std::vector<std::uint8_t> EmptyBand::Row(PlaneName plane) const {
  const std::uint8_t* row = plane == kMarks ? marks_.Row(middle_) : StoredRow(*band_.ViewOf(plane), plane, middle_);
  return {row, row + PlaneRowBytes(plane, band_.width)};
}

// pixels_ has its full size from the start, so stripes can store their own entries at once without
// a lock. The passes and the layout are referred to, not copied, and must outlive this object.
EmptyStripes::EmptyStripes(std::span<const Pass> plan, const BandLayout& layout, bool nir)
    : plan_(plan), layout_(layout), nir_(nir), pixels_(layout.bands.size()) {}

void EmptyStripes::Read(int s, const Band& band) { pixels_[s] = AlikeEmptyPixel(band); }

void EmptyStripes::Begin(std::span<const Pass> group, const Decisions& decided, const AnalysisOptions& how) {
  // found_ is rewritten here without the lock, so no stripe may be in Fill at the time.
  if (band_ && EmptyRowsApply(group)) found_ = band_->Run(group, decided, how);
}

std::optional<Findings> EmptyStripes::Fill(std::span<const Pass> group, int s, Band& band, const Decisions& decided,
                                           const AnalysisOptions& how) {
  if (!TakesEmptyRows(group, layout_, pixels_, s)) return std::nullopt;
  if (&group.front() == &plan_.front()) {
    // A qualifying stripe of the first group passes through this lock, so it finds the band either
    // unmade or complete. A stripe with too few rows leaves canvas_ unset for another to try.
    const std::lock_guard<std::mutex> lock(making_);
    if (!canvas_ && EmptyBand::FitsIn(plan_, layout_.bands[s].Count())) {
      canvas_ = pixels_[s];
      band_ = std::make_unique<EmptyBand>(plan_, layout_.width, *canvas_, nir_);
      found_ = band_->Run(group, decided, how);
    }
  }
  if (!band_ || pixels_[s] != canvas_) return std::nullopt;
  band_->Fill(group, band);
  return found_;
}

}  // namespace sd
