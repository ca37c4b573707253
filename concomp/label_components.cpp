#include "concomp/label_components.h"

#include <cstddef>

namespace sd {
namespace {

// A pixel of a region that has been grown and dropped. It keeps this mark
// until the box pass so that the scan does not grow the same region again at
// each of its later pixels; the box pass turns it into label 0.
constexpr std::int32_t kDropped = -1;

struct Position {
  std::int32_t x;
  std::int32_t y;
};

// Grows the region of (seedX, seedY) breadth-first, giving every member
// `label`. `members` receives the region's pixels in the order they were
// labelled; it doubles as the queue (the front is the next index to take).
// Neighbours outside the plane are absent: for planes of at least two rows and
// two columns a reflected neighbour is a real neighbour on the other side,
// which the 3 x 3 scan visits anyway, so skipping them gives the same regions.
void GrowRegion(const BytePlane& source, IntPlane& labels, std::uint8_t value, int seedX, int seedY,
                std::int32_t label, std::vector<Position>& members) {
  const int width = source.Width();
  const int height = source.Height();
  members.clear();
  labels[seedY][seedX] = label;
  members.push_back({seedX, seedY});
  for (std::size_t front = 0; front < members.size(); ++front) {
    const Position p = members[front];
    for (int ny = p.y - 1; ny <= p.y + 1; ++ny) {
      if (ny < 0 || ny >= height) continue;
      for (int nx = p.x - 1; nx <= p.x + 1; ++nx) {
        if (nx < 0 || nx >= width) continue;
        if (source[ny][nx] == value && labels[ny][nx] == 0) {
          labels[ny][nx] = label;
          members.push_back({nx, ny});
        }
      }
    }
  }
}

}  // namespace

int LabelComponents(const BytePlane& source, IntPlane& labels, std::uint8_t value, std::vector<Region>& regions,
                    int minimumSize) {
  const int width = source.Width();
  const int height = source.Height();
  if (labels.Width() != width || labels.Height() != height) labels = IntPlane(width, height);
  labels.Fill(0);

  std::vector<Position> members;
  std::int32_t count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (source[y][x] != value || labels[y][x] != 0) continue;
      GrowRegion(source, labels, value, x, y, count + 1, members);
      if (static_cast<std::int64_t>(members.size()) < minimumSize) {
        for (const Position& p : members) labels[p.y][p.x] = kDropped;
      } else {
        ++count;
      }
    }
  }

  // Every coordinate beats these starting bounds, so each box ends exact, and
  // a label without pixels keeps an empty box.
  regions.assign(static_cast<std::size_t>(count) + 1, Region{width, height, -1, -1});
  for (int y = 0; y < height; ++y) {
    std::int32_t* row = labels[y];
    for (int x = 0; x < width; ++x) {
      if (row[x] == kDropped) row[x] = 0;
      Region& box = regions[static_cast<std::size_t>(row[x])];
      if (x < box.minX) box.minX = x;
      if (y < box.minY) box.minY = y;
      if (x > box.maxX) box.maxX = x;
      if (y > box.maxY) box.maxY = y;
    }
  }
  return count;
}

}  // namespace sd
