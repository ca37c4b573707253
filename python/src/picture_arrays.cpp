/*
 * Carries pictures, masks and validity between numpy arrays and the library's bitmaps and planes.
 * On the way in, a picture passes AsArray and ViewPicture, which reject unsuitable input with a
 * type error, then BitmapFromView, which works from raw pointers and strides alone. Masks, bands
 * and validity are copied by CopyPlane after their dtype checks. On the way out, a bitmap becomes
 * a plane, whose memory ArrayFromPlane hands to numpy.
 */
#include "python/src/picture_arrays.h"

#include <algorithm>
#include <memory>
#include <string>

#include "shadow/shadow_detect.h"

namespace py = pybind11;

namespace sd::python {
namespace {

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(array.shape(i));
  }
  // One dimension needs Python's trailing comma: a length of 5 gives "(5,)", while 480 by 640
  // gives "(480, 640)".
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// The row loops below move bytes only, so every compiled version gives the
// same bytes. With SSSE3's byte shuffle the compiler moves 16 bytes at a
// time, which keeps the conversions of detect() a small part of the
// analysis.
#define SD_BYTE_SHUFFLING [[gnu::target_clones("ssse3", "default")]]

// Writes `width` pixels of `in` with their first and third bytes swapped:
// red, green, blue to blue, green, red and back.
SD_BYTE_SHUFFLING void SwapRedAndBlue(const std::uint8_t* in, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    // The buffers must not overlap: in place, this write would destroy the first byte before the
    // last line of the loop reads it.
    out[3 * x] = in[3 * x + 2];
    out[3 * x + 1] = in[3 * x + 1];
    out[3 * x + 2] = in[3 * x];
  }
}

// Writes `width` pixels of blue, green, red from three rows of bands.
SD_BYTE_SHUFFLING void InterleaveBands(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                                       int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    out[3 * x] = blue[x];
    out[3 * x + 1] = green[x];
    out[3 * x + 2] = red[x];
  }
}

}  // namespace

py::array AsArray(const py::object& picture) {
  py::array array = py::array::ensure(picture);
  // ensure() clears numpy's error and returns a null array on failure, so the exception has to be
  // raised here.
  if (!array) {
    throw py::type_error("The picture must be a numpy array, not " +
                         std::string(py::str(picture.get_type().attr("__name__"))));
  }
  return array;
}

PictureView ViewPicture(const py::array& rgb, bool bandsFirst) {
  // Kind 'u' covers unsigned integers of every width; the item size narrows it to uint8.
  if (rgb.dtype().kind() != 'u' || rgb.itemsize() != 1) {
    throw py::type_error("The picture must be an array of dtype uint8, not " +
                         std::string(py::str(rgb.dtype())));
  }
  // The dimension count is tested first, because shape() throws on an axis the array lacks.
  const bool shaped = rgb.ndim() == 3 && rgb.shape(bandsFirst ? 0 : 2) == 3;
  if (!shaped) {
    std::string message = "The picture must be an array of shape " +
                          std::string(bandsFirst ? "(3, H, W)" : "(H, W, 3)") + ", not " + ShapeText(rgb);
    if (!bandsFirst && rgb.ndim() == 3 && rgb.shape(0) == 3) message += " (bands first: pass bands_first=True)";
    throw py::type_error(message);
  }
  PictureView view;
  // Borrowed, not copied. It addresses element (0, 0, 0), which is not the lowest address when a
  // stride is negative.
  view.data = static_cast<const std::uint8_t*>(rgb.data());
  if (bandsFirst) {
    view.height = rgb.shape(1);
    view.width = rgb.shape(2);
    // A contiguous (3, 100, 200) array has strides 20000, 200 and 1 here.
    view.bandStride = rgb.strides(0);
    view.rowStride = rgb.strides(1);
    view.pixelStride = rgb.strides(2);
  } else {
    view.height = rgb.shape(0);
    view.width = rgb.shape(1);
    // A contiguous (100, 200, 3) array has strides 600, 3 and 1 here.
    view.rowStride = rgb.strides(0);
    view.pixelStride = rgb.strides(1);
    view.bandStride = rgb.strides(2);
  }
  return view;
}

namespace {

// The bytes of a one-byte array (H, W) of the picture's size, any strides;
// pybind11::type_error for another shape.
BytePlane CopyPlane(const py::array& array, std::int64_t width, std::int64_t height, const std::string& name) {
  if (array.ndim() != 2 || array.shape(0) != height || array.shape(1) != width)
    throw py::type_error("The " + name + " must be an array of shape (" + std::to_string(height) + ", " +
                         std::to_string(width) + "), the picture's, not " + ShapeText(array));
  BytePlane plane(static_cast<int>(width), static_cast<int>(height));
  const auto* data = static_cast<const std::uint8_t*>(array.data());
  for (int y = 0; y < plane.Height(); ++y) {
    const std::uint8_t* row = data + y * array.strides(0);
    // Stepping by the strides lets slices, transposes and flipped views be read without first
    // making them contiguous.
    for (int x = 0; x < plane.Width(); ++x) plane[y][x] = row[x * array.strides(1)];
  }
  return plane;
}

bool IsUint8(const py::array& array) { return array.dtype().kind() == 'u' && array.itemsize() == 1; }

}  // namespace

BytePlane PlaneFromArray(const py::array& array, std::int64_t width, std::int64_t height, const std::string& name) {
  if (!IsUint8(array))
    throw py::type_error("The " + name + " must be an array of dtype uint8, not " + std::string(py::str(array.dtype())));
  return CopyPlane(array, width, height, name);
}

ValidityPlane ValidityFromArray(const py::array& valid, std::int64_t width, std::int64_t height) {
  // A numpy bool is one byte wide like uint8, so CopyPlane can read either.
  if (!IsUint8(valid) && valid.dtype().kind() != 'b')
    throw py::type_error("The validity must be an array of dtype bool or uint8, not " +
                         std::string(py::str(valid.dtype())));
  ValidityPlane plane = CopyPlane(valid, width, height, "validity");
  // The product is taken in 64 bits, since the pixel count of a large picture can exceed an int.
  if (CountValid(plane, plane.Width(), plane.Height()) == std::int64_t{plane.Width()} * plane.Height())
    return ValidityPlane{};
  return plane;
}

BytePlane MarksFromMask(const py::array& mask, const ValidityPlane& valid, std::int64_t width, std::int64_t height) {
  BytePlane marks = PlaneFromArray(mask, width, height, "mask");
  for (std::size_t i = 0; i < marks.Size(); ++i) {
    // Missing data wins over the mask: a mask byte of 255 becomes kInvalid where validity is 0,
    // and kCandidate elsewhere. The shared index requires a non-empty `valid` to have the mask's
    // size.
    if (!valid.Empty() && valid.Data()[i] == 0) marks.Data()[i] = kInvalid;
    else marks.Data()[i] = marks.Data()[i] != 0 ? kCandidate : kNotCandidate;
  }
  return marks;
}

Bitmap BitmapFromView(const PictureView& view) {
  // Checked while the sides are still 64-bit, before the casts to int below.
  CheckPictureSize(view.width, view.height);
  const int width = static_cast<int>(view.width);
  const int height = static_cast<int>(view.height);
  Bitmap bitmap = Bitmap::Unfilled(width, height, PixelFormat::Bgr24);
  // Offsets from a pixel's red byte; both are negative when the band axis is flipped.
  const std::int64_t green = view.bandStride, blue = 2 * view.bandStride;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = view.data + y * view.rowStride;
    std::uint8_t* out = bitmap.Row(y);
    if (view.pixelStride == 3 && view.bandStride == 1) {  // a C-contiguous (H, W, 3) array, or rows of one
      SwapRedAndBlue(in, width, out);
    } else if (view.pixelStride == 1) {  // a C-contiguous (3, H, W) array, or a window of one
      InterleaveBands(in, in + green, in + blue, width, out);
    } else {
      // Handles the remaining layouts pixel by pixel, such as mirrored columns with a pixel stride
      // of -3.
      for (int x = 0; x < width; ++x, in += view.pixelStride) {
        out[3 * x] = in[blue];
        out[3 * x + 1] = in[green];
        out[3 * x + 2] = in[0];
      }
    }
  }
  return bitmap;
}

BytePlane GrayPlaneFromBitmap(const Bitmap& gray) {
  BytePlane plane = BytePlane::Unfilled(gray.Width(), gray.Height());
  // Copied row by row, so bitmap and plane need not share a row stride.
  for (int y = 0; y < gray.Height(); ++y) std::copy_n(gray.Row(y), gray.Width(), plane.Row(y));
  return plane;
}

BytePlane RgbPlaneFromBitmap(const Bitmap& bgr) {
  // The plane's width counts bytes, three per pixel; ArrayFromPlane divides it by 3 again.
  BytePlane plane = BytePlane::Unfilled(3 * bgr.Width(), bgr.Height());
  for (int y = 0; y < bgr.Height(); ++y) SwapRedAndBlue(bgr.Row(y), bgr.Width(), plane.Row(y));
  return plane;
}

py::array ArrayFromPlane(BytePlane plane, bool rgb) {
  // Both sizes are read before the move below empties `plane`.
  const py::ssize_t height = plane.Height();
  const py::ssize_t rowBytes = plane.Width();
  auto owned = std::make_unique<BytePlane>(std::move(plane));
  std::uint8_t* data = owned->Data();
  // The capsule frees the plane when numpy lets the array go.
  py::capsule owner(owned.get(), [](void* p) { delete static_cast<BytePlane*>(p); });
  // Released only once the capsule exists: if creating it throws, the unique_ptr still frees the
  // plane, and afterwards the capsule is the sole owner.
  owned.release();
  // Passing `owner` as the base makes pybind11 refer to the data instead of copying it. A plane
  // 600 bytes wide and 100 high becomes (100, 200, 3).
  if (rgb) return py::array_t<std::uint8_t>({height, rowBytes / 3, py::ssize_t{3}}, data, owner);
  return py::array_t<std::uint8_t>({height, rowBytes}, data, owner);
}

py::array ArrayFromValidity(ValidityPlane valid, int width, int height) {
  // An empty plane means that every pixel has data, so it is written out in full; only this case
  // uses `width` and `height`.
  if (valid.Empty()) {
    valid = ValidityPlane::Unfilled(width, height);
    std::fill_n(valid.Data(), valid.Size(), std::uint8_t{1});
  }
  // A numpy bool is one byte, 0 or 1.
  for (std::size_t i = 0; i < valid.Size(); ++i) valid.Data()[i] = valid.Data()[i] != 0 ? 1 : 0;
  // The view reinterprets the same bytes without converting them, which is why they had to be
  // reduced to 0 or 1 first.
  return ArrayFromPlane(std::move(valid)).view("bool");
}

}  // namespace sd::python
