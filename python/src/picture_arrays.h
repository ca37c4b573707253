// Pictures between numpy arrays and the library's bitmaps and planes: the
// checks of what Python hands over, and the conversions both ways.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>

#include "core/bitmap.h"
#include "core/plane.h"
#include "core/validity.h"

namespace sd::python {

// Where the pixels of a checked numpy array lie: pixel (y, x) has its red,
// green and blue at data + y * rowStride + x * pixelStride + c * bandStride,
// c = 0, 1, 2. Strides are in bytes and may be negative (a flipped view).
// The array it was made from must stay alive while the view is read.
struct PictureView {
  const std::uint8_t* data = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t rowStride = 0;
  std::int64_t pixelStride = 0;
  std::int64_t bandStride = 0;
};

// `picture` as a numpy array: an array itself, anything else (a nested list,
// an object with __array_interface__) converted by numpy. Throws
// pybind11::type_error when numpy cannot. Needs the GIL.
pybind11::array AsArray(const pybind11::object& picture);

// The view of `rgb`, a uint8 array of shape (H, W, 3), red, green, blue; or
// (3, H, W) with `bandsFirst`, the band order of rasterio and GDAL. Any
// strides. Throws pybind11::type_error for another dtype or shape. Needs the
// GIL.
PictureView ViewPicture(const pybind11::array& rgb, bool bandsFirst);

// The pixels of `view` as a 24-bit bitmap: the one copy on the way in.
// Throws sd::Error when a picture of this size cannot be held. Needs no GIL.
Bitmap BitmapFromView(const PictureView& view);

// The mark plane of a shadow mask: `mask` a uint8 array (H, W) of the
// picture's size, any strides; nonzero is shadow (mark code 1), zero lit (0),
// and a pixel without data in `valid` (empty: none) has none (kInvalid),
// as the detection marks it. Throws pybind11::type_error for another dtype
// or shape. Needs the GIL.
BytePlane MarksFromMask(const pybind11::array& mask, const ValidityPlane& valid, std::int64_t width,
                        std::int64_t height);
// The bytes of a uint8 array (H, W) of the picture's size, any strides (a
// near-infrared band). Throws pybind11::type_error as MarksFromMask, the
// array called `name`. Needs the GIL.
BytePlane PlaneFromArray(const pybind11::array& array, std::int64_t width, std::int64_t height, const std::string& name);
// The validity plane of `valid`, a bool or uint8 array (H, W) of the
// picture's size, any strides: True (nonzero) where a pixel has data. An
// array in which every pixel has data gives the empty plane, the analysis of
// a plain picture byte for byte. Throws pybind11::type_error for another
// dtype or shape. Needs the GIL.
ValidityPlane ValidityFromArray(const pybind11::array& valid, std::int64_t width, std::int64_t height);

// Planes laid out as numpy wants them, made without the GIL:
// the W x H gray levels of an 8-bit bitmap with the gray palette,
BytePlane GrayPlaneFromBitmap(const Bitmap& gray);
// and the red, green, blue bytes of a 24-bit bitmap as a 3W x H plane.
BytePlane RgbPlaneFromBitmap(const Bitmap& bgr);

// An array of shape (H, W) on a W x H plane, or (H, W / 3, 3) with `rgb` on
// a plane of RgbPlaneFromBitmap. The array takes the plane over: no copy.
// Needs the GIL.
pybind11::array ArrayFromPlane(BytePlane plane, bool rgb = false);
// A bool array (H, W) of `valid`: True where a pixel has data, everywhere
// for an empty plane. Needs the GIL.
pybind11::array ArrayFromValidity(ValidityPlane valid, int width, int height);

}  // namespace sd::python
