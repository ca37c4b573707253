// The regions of one mark code in a picture analysed in stripes. A region
// that touches neither the first nor the last row of its stripe (where
// another stripe follows) lies whole in it and is decided there. The other
// pieces, the border components, get ids in the order the stripes meet
// them; the pieces that touch across a border are joined, and the counts
// that do not depend on order (pixels, box, ratio histogram) are summed per
// region. A region is closed, its sums final, once the stripe after its last
// piece has been seen.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "concomp/labelled_runs.h"
#include "shadow/otsu.h"

namespace sd {

// Whether a component of the stripe of rows [first, last) of a picture of
// `height` rows, with this box (picture rows), touches a row next to
// another stripe.
inline bool TouchesStripeBorder(const Region& box, int first, int last, int height) {
  return (first > 0 && box.minY == first) || (last < height && box.maxY == last - 1);
}

class RegionJoin {
 public:
  // `histograms`: sum the ratio histograms of the pieces.
  explicit RegionJoin(bool histograms) : histograms_(histograms) {}

  // Starts the stripe of rows [first, last) of a picture of `height` rows.
  void BeginStripe(int first, int last, int height);
  // A border component of the current stripe: its runs (picture rows, in
  // raster order), pixel count and box, and its ratio histogram when they
  // are summed. Returns its id.
  int Add(std::span<const Run> runs, std::int64_t pixels, const Region& box, const Histogram* histogram);
  // Joins the current stripe's pieces with the previous stripe's across
  // their border, then calls close(region) for each region closed by it.
  template <typename Close>
  void EndStripe(Close close) {
    JoinAcrossBorder();
    for (int id : CloseCandidates()) {
      const int region = RegionOf(id);
      if (closed_[region]) continue;
      closed_[region] = 1;
      close(region);
      if (histograms_) histogram_[region].reset();
    }
  }

  // The region (its root id) of a piece.
  int RegionOf(int id);
  // The ids of the pieces of stripe s, in the order they were added.
  std::span<const int> PiecesOf(int stripe) const {
    return {pieces_.data() + stripeStart_[stripe], pieces_.data() + stripeStart_[stripe + 1]};
  }
  int RegionCount() const { return static_cast<int>(parent_.size()); }
  // The sums of a region (a root id); the histogram only until it closes.
  std::int64_t Pixels(int region) const { return pixels_[region]; }
  const Region& Box(int region) const { return box_[region]; }
  const WideHistogram& HistogramOf(int region) const { return *histogram_[region]; }

 private:
  struct EdgeRun {
    std::int32_t first, last;
    int id;
  };

  void Join(int a, int b);
  void JoinAcrossBorder();
  std::vector<int> CloseCandidates();

  bool histograms_;
  int first_ = 0, last_ = 0, height_ = 0;
  std::vector<int> parent_;
  std::vector<std::int64_t> pixels_;
  std::vector<Region> box_;
  std::vector<std::unique_ptr<WideHistogram>> histogram_;
  std::vector<std::uint8_t> closed_;
  std::vector<int> pieces_;                  // ids, stripe by stripe
  std::vector<std::size_t> stripeStart_{0};  // where each stripe's ids begin in pieces_
  std::vector<EdgeRun> above_;               // runs on the last row of the previous stripe
  std::vector<EdgeRun> top_, bottom_;        // the current stripe's runs on its first and last rows
  std::vector<int> open_;                    // ids with runs on the last row of the previous stripe
  std::vector<int> goesOn_;                  // per region, the last stripe whose border it crosses
};

}  // namespace sd
