// Feeds arbitrary bytes, as a file named SD_FUZZ_NAME ("fuzz.bmp", ...,
// chosen when the target is built), to the row source of the project's own
// readers: every row is read, the source restarted and every row read
// again. Both passes must give the pixels (or the error text) of the
// whole-picture reader, and nothing may crash, read out of bounds or leak.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "picture/picture_file.h"
#include "picture/pixel_rows.h"
#include "picture/row_sources.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using sd::fuzz::Require;

struct Reading {
  std::vector<std::uint8_t> bgr;
  std::string error;
};

// Every row, in bands of a few rows so that a band's end falls anywhere.
Reading ReadAllRows(sd::RowSource& rows) {
  Reading reading;
  const std::size_t rowBytes = static_cast<std::size_t>(rows.Width()) * 3;
  reading.bgr.resize(rowBytes * static_cast<std::size_t>(rows.Height()));
  try {
    for (int y = 0, band = 1; y < rows.Height(); y += band, band = band % 5 + 1) {
      band = std::min(band, rows.Height() - y);
      rows.ReadRows(band, reading.bgr.data() + rowBytes * static_cast<std::size_t>(y), nullptr);
    }
  } catch (const sd::Error& error) {
    reading.error = error.what();
    reading.bgr.clear();
  }
  return reading;
}

Reading ReadWhole(const sd::ByteSource& source) {
  Reading reading;
  try {
    const sd::Bitmap picture = sd::ReadPicture(source, SD_FUZZ_NAME, sd::fuzz::kMaxPixels);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * 3;
    reading.bgr.resize(rowBytes * static_cast<std::size_t>(picture.Height()));
    for (int y = 0; y < picture.Height(); ++y) {
      std::uint8_t* out = reading.bgr.data() + rowBytes * static_cast<std::size_t>(y);
      if (picture.Format() == sd::PixelFormat::Indexed8)
        sd::IndexedRowToBgr(picture.Palette(), picture.Row(y), picture.Width(), out);
      else
        std::copy_n(picture.Row(y), rowBytes, out);
    }
  } catch (const sd::Error& error) {
    reading.error = error.what();
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<sd::RowSource> rows;
  try {
    rows = sd::OpenPictureRows(std::make_unique<sd::MemorySource>(std::span{data, size}), SD_FUZZ_NAME);
  } catch (const sd::Error&) {
    return 0;
  }
  // Opening claims nothing of the picture's size; reading its rows does.
  if (std::int64_t{rows->Width()} * rows->Height() > sd::fuzz::kMaxPixels) return 0;
  const Reading first = ReadAllRows(*rows);
  const Reading whole = ReadWhole(sd::MemorySource({data, size}));
  sd::fuzz::RequireSameError(first.error, whole.error, "the rows and the whole picture fail differently");
  Require(first.bgr == whole.bgr, "the rows differ from the whole picture");
  if (!first.error.empty()) return 0;
  rows->Restart();
  const Reading again = ReadAllRows(*rows);
  Require(again.error.empty() && again.bgr == first.bgr, "the rows differ after a restart");
  return 0;
}
