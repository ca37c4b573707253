// The reduction of the passes that count: the bands' histograms and pixels
// with data summed, and a decision made of the sums (internal to the
// passes).
#pragma once

#include <memory>

#include "analysis/plan.h"

namespace sd::passes {

// decide(counted, decided) once every band's counts are in.
template <typename Choose>
std::unique_ptr<Reducer> ReducingCounts(Choose decide) {
  class Counting final : public Reducer {
   public:
    explicit Counting(Choose decide) : decide_(decide) {}
    void Add(int, Findings found) override { counted_.Add(found); }
    void Decide(Decisions& decided) override { decide_(counted_, decided); }

   private:
    Choose decide_;
    CountedPixels counted_;
  };
  return std::make_unique<Counting>(decide);
}

}  // namespace sd::passes
