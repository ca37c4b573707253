#include "analysis/region_join.h"

#include <algorithm>

namespace sd {

void RegionJoin::BeginBand(int first, int last, int height) {
  first_ = first;
  last_ = last;
  height_ = height;
  top_.clear();
  bottom_.clear();
}

int RegionJoin::Add(std::span<const Run> runs, std::int64_t pixels, const Region& box, const Histogram* histogram) {
  const int id = static_cast<int>(parent_.size());
  parent_.push_back(id);
  pixels_.push_back(pixels);
  box_.push_back(box);
  closed_.push_back(0);
  if (histograms_) {
    auto sum = std::make_unique<WideHistogram>();
    for (int i = 0; i < 256; ++i) (*sum)[i] = (*histogram)[i];
    histogram_.push_back(std::move(sum));
  } else {
    histogram_.push_back(nullptr);
  }
  pieces_.push_back(id);
  for (const Run& run : runs) {
    if (first_ > 0 && run.y == first_) top_.push_back({run.first, run.last, id});
    if (last_ < height_ && run.y == last_ - 1) bottom_.push_back({run.first, run.last, id});
  }
  return id;
}

int RegionJoin::RegionOf(int id) {
  int root = id;
  while (parent_[root] != root) root = parent_[root];
  while (parent_[id] != root) id = std::exchange(parent_[id], root);
  return root;
}

// The later root joins the earlier one, which keeps the sums.
void RegionJoin::Join(int a, int b) {
  a = RegionOf(a);
  b = RegionOf(b);
  if (a == b) return;
  if (b < a) std::swap(a, b);
  parent_[b] = a;
  pixels_[a] += pixels_[b];
  Region& box = box_[a];
  const Region& other = box_[b];
  box = {std::min(box.minX, other.minX), std::min(box.minY, other.minY), std::max(box.maxX, other.maxX),
         std::max(box.maxY, other.maxY)};
  if (histograms_) {
    for (int i = 0; i < 256; ++i) (*histogram_[a])[i] += (*histogram_[b])[i];
    histogram_[b].reset();
  }
}

// Runs on adjacent rows touch 8-connected when their columns overlap or
// meet at a corner.
void RegionJoin::JoinAcrossBorder() {
  const auto byFirst = [](const EdgeRun& a, const EdgeRun& b) { return a.first < b.first; };
  std::sort(top_.begin(), top_.end(), byFirst);
  std::size_t a = 0;
  for (const EdgeRun& run : top_) {
    while (a < above_.size() && above_[a].last + 1 < run.first) ++a;
    for (std::size_t k = a; k < above_.size() && above_[k].first <= run.last + 1; ++k) Join(above_[k].id, run.id);
  }
  std::sort(bottom_.begin(), bottom_.end(), byFirst);
  above_ = bottom_;
  bandStart_.push_back(pieces_.size());
}

// Every region with a piece in this band or on the border above, less
// those that go on into the next band.
std::vector<int> RegionJoin::CloseCandidates() {
  std::vector<int> candidates(pieces_.begin() + static_cast<std::ptrdiff_t>(bandStart_[bandStart_.size() - 2]),
                              pieces_.end());
  candidates.insert(candidates.end(), open_.begin(), open_.end());
  open_.clear();
  for (const EdgeRun& run : above_) open_.push_back(run.id);
  // Marked with the band's number, so that no mark needs clearing.
  const int band = static_cast<int>(bandStart_.size());
  goesOn_.resize(parent_.size(), 0);
  for (int id : open_) goesOn_[RegionOf(id)] = band;
  std::vector<int> closing;
  for (int id : candidates)
    if (goesOn_[RegionOf(id)] != band) closing.push_back(id);
  return closing;
}

}  // namespace sd
