// JPEG and PNG files damaged where libjpeg and libpng only warn and would
// go on with gray or made-up pixels: refused whole, by rows and by rows
// again after a restart, with the reader's error texts. Warnings about
// what the readers never use leave the picture readable.
#include <gtest/gtest.h>
#include <jerror.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "picture/picture_file.h"
#include "picture/row_sources.h"
#include "tests/picture/row_reading.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::Bytes;

const std::string kJpegSample = std::string(SD_DATA_DIR) + "/aerial_ee_40cm_school_500x500.jpg";
const std::string kBmpSample = std::string(SD_DATA_DIR) + "/china_pagoda_640x427.bmp";

std::string JpegError(int code) { return "JPEG error #" + std::to_string(code); }

std::size_t FindBytes(const Bytes& bytes, const Bytes& wanted) {
  const auto at = std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end());
  EXPECT_NE(at, bytes.end());
  return static_cast<std::size_t>(at - bytes.begin());
}

Bytes CutTo(const Bytes& bytes, double share) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * share));
}

// Where the scan data begins: after the scan header (FF DA) and its length.
std::size_t ScanData(const Bytes& jpeg) {
  const std::size_t header = FindBytes(jpeg, {0xFF, 0xDA});
  return header + 2 + (std::size_t{jpeg[header + 2]} << 8 | jpeg[header + 3]);
}

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void Put32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The offset of the last chunk of `type` (its length field).
std::size_t LastChunk(const Bytes& png, const char* type) {
  std::size_t last = 0;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + Get32(&png[at]))
    if (std::equal(type, type + 4, &png[at + 4])) last = at;
  EXPECT_NE(last, 0u) << type;
  return last;
}

// `png` with `extra` added at the end of the chunk at `chunk`, its length and
// checksum made right: only the content tells the damage.
Bytes WithChunkGrown(Bytes png, std::size_t chunk, const Bytes& extra) {
  const std::uint32_t length = Get32(&png[chunk]);
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(chunk + 8 + length), extra.begin(), extra.end());
  Put32(&png[chunk], static_cast<std::uint32_t>(length + extra.size()));
  const std::size_t crc = chunk + 8 + length + extra.size();
  Put32(&png[crc], static_cast<std::uint32_t>(crc32(0, &png[chunk + 4], static_cast<uInt>(length + extra.size() + 4))));
  return png;
}

// The BMP sample as the project's writer stores it in PNG.
Bytes SamplePng() {
  test::TempDir dir;
  SavePicture(dir / "p.png", LoadPicture(kBmpSample));
  return test::ReadFile(dir / "p.png");
}

// An ancillary text chunk whose checksum is wrong.
Bytes BadTextChunk() { return {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 9, 9, 9, 9}; }

struct Damaged {
  const char* what;
  Bytes bytes;
  std::string name;
  std::string message;
};

TEST(DamagedPixels, AreRefusedWholeAndByRowsAndAgainAfterARestart) {
  const Bytes jpeg = test::ReadFile(kJpegSample);
  const std::size_t scan = ScanData(jpeg);
  Bytes marker = jpeg;  // a restart marker where the file declares no restarts
  const std::size_t middle = (scan + jpeg.size()) / 2;
  marker[middle] = 0xFF;
  marker[middle + 1] = 0xD3;
  Bytes band = jpeg;  // the scan header's last coefficient 62, not 63: a progressive file's band
  band[scan - 2] = 62;

  const Bytes png = SamplePng();
  const std::size_t lastData = LastChunk(png, "IDAT");
  Bytes flipped = png;
  flipped[lastData + 8 + Get32(&png[lastData]) / 2] ^= 0x10;

  const Damaged files[] = {
      {"JPEG cut at 60 %", CutTo(jpeg, 0.6), "a.jpg", JpegError(JWRN_JPEG_EOF)},
      {"JPEG with a marker in its scan", marker, "a.jpg", JpegError(JWRN_HIT_MARKER)},
      {"JPEG scan of a progressive band", band, "a.jpg", JpegError(JWRN_NOT_SEQUENTIAL)},
      {"PNG cut at 60 %", CutTo(png, 0.6), "a.png", "PNG image is not valid: the file is cut short"},
      {"PNG with a byte of its data flipped", flipped, "a.png",
       "PNG image is not valid: bad adaptive filter value"},
      {"PNG with data after its compressed stream", WithChunkGrown(png, lastData, Bytes(8, 1)), "a.png",
       "PNG image is not valid: IDAT: Extra compressed data"},
  };
  for (const Damaged& file : files) {
    SCOPED_TRACE(file.what);
    EXPECT_EQ(test::ErrorOf([&] { ReadPicture(MemorySource(file.bytes), file.name); }), file.message);
    const std::unique_ptr<RowSource> rows = OpenPictureRows(std::make_unique<MemorySource>(file.bytes), file.name);
    EXPECT_EQ(test::ReadingError(*rows), file.message);
    rows->Restart();
    EXPECT_EQ(test::ReadingError(*rows), file.message);
  }
}

TEST(DamagedPixels, WarningsAboutWhatIsNotReadLeaveThePicture) {
  const Bytes jpeg = test::ReadFile(kJpegSample);
  Bytes revision = jpeg;  // an unknown JFIF revision, 2.01
  revision[FindBytes(jpeg, {'J', 'F', 'I', 'F', 0}) + 5] = 2;

  const Bytes png = SamplePng();
  Bytes text = png;  // right after the header chunk
  const Bytes chunk = BadTextChunk();
  text.insert(text.begin() + static_cast<std::ptrdiff_t>(LastChunk(png, "IHDR") + 25), chunk.begin(), chunk.end());

  const struct {
    const char* what;
    Bytes intact, warned;
    std::string name;
  } files[] = {
      {"JPEG of an unknown JFIF revision", jpeg, revision, "a.jpg"},
      {"PNG with a broken text chunk", png, text, "a.png"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const Bitmap expected = ReadPicture(MemorySource(file.intact), file.name);
    EXPECT_EQ(ReadPicture(MemorySource(file.warned), file.name), expected);
    const std::unique_ptr<RowSource> rows = OpenPictureRows(std::make_unique<MemorySource>(file.warned), file.name);
    test::ExpectRowsOf(*rows, expected, {});
  }
}

}  // namespace
}  // namespace sd
