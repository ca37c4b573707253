// Planes small and large (those above the size advised to use 2 MB pages,
// with widths that leave a block ending inside a page): zero when made,
// every element writable, copies equal and independent, moves leave the
// source empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "core/plane.h"

namespace sd {
namespace {

struct Size {
  int width, height;
};

std::string Name(Size size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

constexpr Size kSizes[] = {{1, 1}, {7, 13}, {1024, 1024}, {2048, 2048}, {2049, 2049}, {4001, 3001}};

template <typename T>
void CheckPlane(Size size) {
  SCOPED_TRACE(Name(size) + ", " + std::to_string(sizeof(T)) + "-byte elements");
  Plane<T> plane(size.width, size.height);
  ASSERT_EQ(plane.Size(), static_cast<std::size_t>(size.width) * size.height);
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < plane.Size(); ++i) nonZero += plane.Data()[i] != T{};
  EXPECT_EQ(nonZero, 0u);
  // The first and last element of every row, written through the rows.
  for (int y = 0; y < size.height; ++y) {
    plane[y][0] = static_cast<T>(y % 100 + 1);
    plane[y][size.width - 1] = static_cast<T>(y % 100 + 2);
  }
  Plane<T> copy = plane;
  EXPECT_TRUE(copy == plane);
  copy[size.height - 1][size.width - 1] = T{};
  EXPECT_FALSE(copy == plane);
  EXPECT_EQ(plane[size.height - 1][size.width - 1], static_cast<T>((size.height - 1) % 100 + 2));

  Plane<T> moved = std::move(plane);
  EXPECT_TRUE(plane.Empty());
  EXPECT_EQ(plane.Data(), nullptr);
  EXPECT_EQ(moved[0][size.width - 1], T{2});
  copy = moved;
  EXPECT_TRUE(copy == moved);
  copy = Plane<T>();
  EXPECT_TRUE(copy.Empty());
}

TEST(Plane, ZeroWritableCopiedAndMovedAtEverySize) {
  for (const Size size : kSizes) {
    CheckPlane<std::uint8_t>(size);
    CheckPlane<float>(size);
  }
}

TEST(Plane, SidesOfZeroOrBelowGiveAnEmptyPlane) {
  for (const Size size : {Size{0, 5}, Size{5, 0}, Size{-3, 4}, Size{0, 0}}) {
    const FloatPlane plane(size.width, size.height);
    EXPECT_TRUE(plane.Empty()) << Name(size);
    EXPECT_EQ(plane.Size(), 0u) << Name(size);
    EXPECT_TRUE(plane == FloatPlane(size.width, size.height)) << Name(size);
  }
}

}  // namespace
}  // namespace sd
