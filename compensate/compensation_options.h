// The parameters of the shadow compensation (see Compensate), with their
// defaults and their valid ranges.
#pragma once

#include "core/engine.h"
#include "core/progress.h"

namespace sd {

struct CompensationOptions {
  // Lit pixels this close to a shadow (chessboard distance, in pixels) are
  // still darkened by its soft edge and are left out of its statistics. 0..31.
  int ringGap = 2;
  // The measured ring: the lit pixels at distance ringGap + 1 ..
  // ringGap + ringWidth from their nearest shadow region. 1..32.
  int ringWidth = 6;
  // The soft transition: shadow pixels this close to a lit pixel and lit
  // pixels this close to a shadow are corrected as far as they are dark.
  // 0 (a hard switch) ..32.
  int transition = 2;
  // A ring with fewer pixels is too small to measure. 1 or more.
  int minRingPixels = 30;
  // A region whose ring is too small is measured on the lit pixels of its
  // bounding box widened by this many pixels on every side. 1..4096.
  int farRingWidth = 32;
  // The largest factor by which a region's spread is stretched. 1..64.
  double maxGain = 4.0;
  // Worker threads; 0 = one per core. Every count gives the same bytes.
  int threads = 0;
  // The code that computes (see core/engine.h); the straightforward engine is
  // the reference the others are checked against (the same bytes, more time).
  Engine engine = RunEngine();
  // Told each of kCompensationStages as it starts (0) and ends (1), if
  // given; it may throw to stop the compensation between two stages.
  Progress progress = nullptr;
};

// The stages of the compensation in their order, with their shares of its
// time (for the time left).
struct CompensationStage {
  const char* name;
  double timeShare;
};
inline constexpr CompensationStage kCompensationStages[] = {
    {"Finding the shadow regions", 15}, {"Measuring the rings", 50}, {"Compensating", 35}};

// Tells stage `stage` of kCompensationStages `done` (0 or 1) to
// options.progress, if given.
inline void TellStage(const CompensationOptions& options, int stage, double done) {
  if (options.progress) options.progress(kCompensationStages[stage].name, done);
}

// Throws sd::Error naming the first parameter outside its range.
void CheckCompensationOptions(const CompensationOptions& options);

}  // namespace sd
