// How the decoding of a picture through a C library ended. The library calls
// run where no exception may pass (they jump back on errors), so they report
// an outcome and the reader turns it into the picture or the exception here.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "picture/bitmap.h"
#include "picture/error.h"

namespace sd {

enum class DecodeOutcome { kDecoded, kLibraryError, kTooLarge, kOutOfMemory };

// Returns `bitmap` for kDecoded; throws sd::Error(errorText) for
// kLibraryError, the picture-size error of CheckPictureSize(width, height,
// maxPixels) for kTooLarge, std::bad_alloc for kOutOfMemory.
inline Bitmap DecodedOrThrow(DecodeOutcome outcome, Bitmap&& bitmap, const std::string& errorText,
                             std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  switch (outcome) {
    case DecodeOutcome::kDecoded:
      return std::move(bitmap);
    case DecodeOutcome::kLibraryError:
      throw Error(errorText);
    case DecodeOutcome::kTooLarge:
      CheckPictureSize(width, height, maxPixels);
      break;
    case DecodeOutcome::kOutOfMemory:
      break;
  }
  throw std::bad_alloc();
}

}  // namespace sd
