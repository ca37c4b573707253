/*
 * Serves a raster's rows to one reader in order, or to several threads at once from a small pool
 * of open datasets. The sequential calls move a row counter over the first dataset, while
 * ReadRowsAt borrows a dataset, reads any window and gives it back, even when the read throws. The
 * pool opens more datasets on demand up to a limit, after which threads wait.
 */
#include "geo/raster_row_source.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sd::geo::gdal {
namespace {

class RasterSource final : public RowSource {
 public:
  RasterSource(std::unique_ptr<RasterRows> first, const std::string& path, const RasterOptions& options, int datasets)
      : first_(first.get()), path_(path), options_(options), datasets_(std::max(1, datasets)) {
    opened_.push_back(std::move(first));
  }

  int Width() const override { return First().Width(); }
  int Height() const override { return First().Height(); }
  bool HasValidity() const override { return First().HasValidity(); }
  bool HasNearInfrared() const override { return First().HasNearInfrared(); }
  void Restart() override { next_ = 0; }
  void ReadRows(int count, std::uint8_t* bgr, std::uint8_t* valid) override {
    First().Read(next_, count, bgr, valid);
    next_ += count;
  }
  // Reads again the rows the last ReadRows delivered, as next_ already stands past them: after
  // rows 0 to 99, next_ is 100 and a count of 100 starts at 0.
  void ReadNearInfrared(int count, std::uint8_t* nir) override { First().ReadNearInfrared(next_ - count, count, nir); }
  void SkipRows(int count) override { next_ += count; }

  bool ReadsAnyRows() const override { return true; }
  void ReadRowsAt(int first, int count, std::uint8_t* bgr, std::uint8_t* valid, std::uint8_t* nir) override {
    RasterRows& raster = Take();
    try {
      raster.Read(first, count, bgr, valid);
      if (nir && raster.HasNearInfrared()) raster.ReadNearInfrared(first, count, nir);
    } catch (...) {
      GiveBack(raster);
      throw;
    }
    GiveBack(raster);
  }

 private:
  // The dataset ReadRows reads in order, which ReadRowsAt lends too (a run
  // reads its source one way or the other).
  RasterRows& First() const { return *first_; }

  // An idle dataset, or a new one while fewer than datasets_ are open; else
  // waits for one to come back.
  RasterRows& Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Runs under the lock, so no other dataset opens before the range is settled.
    if (!started_) {
      // Every dataset maps wider samples by the range the first finds once.
      if (const std::optional<SampleRange> range = First().RangeInUse()) options_.scale = range;
      started_ = true;
      idle_.push_back(&First());
    }
    // Datasets still being opened count too: with a limit of 4, three open and one opening, a
    // thread waits.
    returned_.wait(lock, [&] { return !idle_.empty() || opening_ + opened_.size() < std::size_t(datasets_); });
    if (!idle_.empty()) {
      RasterRows* raster = idle_.back();
      idle_.pop_back();
      return *raster;
    }
    ++opening_;
    // Opening runs unlocked, so other threads can borrow and return datasets meanwhile; opening_
    // holds the place.
    lock.unlock();
    std::unique_ptr<RasterRows> raster;
    try {
      raster = std::make_unique<RasterRows>(path_, options_, std::nullopt);
    } catch (...) {
      lock.lock();
      --opening_;
      // The place is free again, so a waiting thread may open a dataset in it.
      returned_.notify_one();
      throw;
    }
    lock.lock();
    --opening_;
    opened_.push_back(std::move(raster));
    // Growing the vector moves the pointers, not the datasets, so references lent earlier stay
    // valid.
    return *opened_.back();
  }

  void GiveBack(RasterRows& raster) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      idle_.push_back(&raster);
    }
    returned_.notify_one();
  }

  RasterRows* first_;
  std::string path_;
  RasterOptions options_;
  int datasets_;
  int next_ = 0;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<RasterRows>> opened_;  // the first, then those ReadRowsAt opened
  std::vector<RasterRows*> idle_;
  std::size_t opening_ = 0;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<RowSource> RasterRowSource(std::unique_ptr<RasterRows> first, const std::string& path,
                                           const RasterOptions& options, int datasets) {
  return std::make_unique<RasterSource>(std::move(first), path, options, datasets);
}

}  // namespace sd::geo::gdal
