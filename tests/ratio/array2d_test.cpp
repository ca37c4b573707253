/*
 * Checks the ownership and resizing rules of ARRAY2D: it can be moved but not copied, and a resize
 * gives zeroed cells. The tests compare row pointers as well as values, which tells memory that
 * was kept or handed over from memory that was allocated anew.
 */
#include "ratio/array2d.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace sd {
namespace {

static_assert(!std::is_copy_constructible_v<ARRAY2D<float>> && !std::is_copy_assignable_v<ARRAY2D<float>>,
              "a copy would free the rows twice");

template <typename T>
bool AllZero(const ARRAY2D<T>& array) {
  for (int r = 0; r < array.Rows; ++r)
    for (int c = 0; c < array.Cols; ++c)
      if (array.Data[r][c] != T(0)) return false;
  return true;
}

TEST(Array2dTest, StartsEmptyAndReleaseOfEmptyDoesNothing) {
  ARRAY2D<float> array(0, 0);
  EXPECT_EQ(array.GetData(), nullptr);
  EXPECT_EQ(array.Rows, 0);
  EXPECT_EQ(array.Cols, 0);
  array.Release();
  EXPECT_EQ(array.Data, nullptr);

  ARRAY2D<unsigned char> shaped(2, 3);
  EXPECT_EQ(shaped.Rows, 2);
  EXPECT_EQ(shaped.Cols, 3);
  EXPECT_TRUE(AllZero(shaped));
}

TEST(Array2dTest, ResizeKeepsTheShapeMemoryAndZeroesIt) {
  ARRAY2D<float> array;
  array.Resize(3, 4);
  // Both the row table and a row's own address are remembered, so replacing either one is noticed.
  float* const* rows = array.Data;
  float* lastRow = array.Data[2];
  array.Data[0][0] = 1.5f;
  array.Data[2][3] = -7.0f;
  array.Resize(3, 4);
  EXPECT_EQ(array.Data, rows);
  EXPECT_EQ(array.Data[2], lastRow);
  EXPECT_TRUE(AllZero(array));
}

TEST(Array2dTest, ZeroDimensionChangesNothing) {
  ARRAY2D<unsigned char> array;
  array.Resize(3, 4);
  array.Data[1][2] = 9;
  // A zero on either side makes the call a no-op; it does not empty the array.
  array.Resize(0, 5);
  array.Resize(5, 0);
  EXPECT_EQ(array.Rows, 3);
  EXPECT_EQ(array.Cols, 4);
  EXPECT_EQ(array.Data[1][2], 9);
}

TEST(Array2dTest, NewShapeIsZeroAndReleaseEmpties) {
  ARRAY2D<float> array;
  array.Resize(3, 4);
  array.Data[2][3] = 2.0f;
  // Both shapes have 12 cells, so a check of the cell count alone would miss the change.
  array.Resize(4, 3);
  EXPECT_EQ(array.Rows, 4);
  EXPECT_EQ(array.Cols, 3);
  EXPECT_TRUE(AllZero(array));
  array.Data[3][2] = 1.0f;  // the new rows are writable to their end
  array.Release();
  EXPECT_EQ(array.Data, nullptr);
  EXPECT_EQ(array.Rows, 0);
  EXPECT_EQ(array.Cols, 0);
}

TEST(Array2dTest, MoveHandsOverTheRows) {
  ARRAY2D<float> from(2, 2);
  from.Data[1][1] = 4.0f;
  float** rows = from.Data;
  ARRAY2D<float> to(std::move(from));
  // The source must let go of the rows, or both destructors would free them.
  EXPECT_EQ(from.Data, nullptr);
  EXPECT_EQ(from.Rows, 0);
  EXPECT_EQ(to.Data, rows);
  // The target already owns rows of another shape, which the assignment has to replace.
  ARRAY2D<float> other(5, 5);
  other = std::move(to);
  EXPECT_EQ(other.Rows, 2);
  EXPECT_EQ(other.Data[1][1], 4.0f);
  EXPECT_EQ(to.Data, nullptr);
}

}  // namespace
}  // namespace sd
