// The regions of one mark code in a picture analysed in bands. A region
// that touches neither the first nor the last row of its band (where
// another band follows) lies whole in it and is decided there. The other
// pieces, the border components, get ids in the order the bands meet
// them; the pieces that touch across a border are joined, and the counts
// that do not depend on order (pixels, box, ratio histogram) are summed per
// region. A region is closed, its sums final, once the band after its last
// piece has been seen.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "concomp/labelled_runs.h"
#include "shadow/otsu.h"

namespace sd {

class RegionJoin {
 public:
  // `histograms`: sum the ratio histograms of the pieces.
  explicit RegionJoin(bool histograms) : histograms_(histograms) {}

  // Starts the band of rows [first, last) of a picture of `height` rows.
  void BeginBand(int first, int last, int height);
  // A border component of the current band: its runs (picture rows, in
  // raster order), pixel count and box, and its ratio histogram when they
  // are summed. Returns its id.
  int Add(std::span<const Run> runs, std::int64_t pixels, const Region& box, const Histogram* histogram);
  // Joins the current band's pieces with the previous band's across
  // their border, then calls close(region) for each region closed by it.
  template <typename Close>
  void EndBand(Close close) {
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
  // The ids of the pieces of band s, in the order they were added.
  std::span<const int> PiecesOf(int band) const {
    return {pieces_.data() + bandStart_[band], pieces_.data() + bandStart_[band + 1]};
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
  std::vector<int> pieces_;                  // ids, band by band
  std::vector<std::size_t> bandStart_{0};  // where each band's ids begin in pieces_
  std::vector<EdgeRun> above_;               // runs on the last row of the previous band
  std::vector<EdgeRun> top_, bottom_;        // the current band's runs on its first and last rows
  std::vector<int> open_;                    // ids with runs on the last row of the previous band
  std::vector<int> goesOn_;                  // per region, the last band whose border it crosses
};

}  // namespace sd
