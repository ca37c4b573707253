// Feeds arbitrary bytes under one of several file names (the first byte
// chooses it) to the choice of reader: the first bytes decide before the
// name's extension does, a file that is no picture of the project's own goes
// to the JPEG reader, and the whole-picture reader and the row decoder of
// the chosen format agree on whether the bytes are a picture.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "picture/picture_file.h"
#include "picture/png_reader.h"
#include "picture/row_sources.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using sd::fuzz::Require;

// Extensions in any letter case, in a folder with a dot, or none.
constexpr std::array<std::string_view, 16> kNames = {
    "a.bmp", "a.BMP", "a.jpg", "a.JPEG", "a.png", "a.PnG", "a.pgm", "a.tif",
    "a",     ".png",  "a.",    "a.bmp/b", "x.png/a.jpg", "a.png.tif", "a.pgm ", "/d.jpg/a.Pgm"};

bool StartsWith(const std::uint8_t* data, std::size_t size, std::string_view magic) {
  return size >= magic.size() && std::equal(magic.begin(), magic.end(), data,
                                            [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kNames[data[0] % kNames.size()];
  ++data, --size;
  const sd::MemorySource source({data, size});
  const sd::OwnFormat format = sd::ReaderFor(source, name);
  const bool own = sd::IsOwnPictureFormat(source, name);
  if (StartsWith(data, size, "BM")) Require(format == sd::OwnFormat::kBmp, "BM is not read as BMP");
  if (StartsWith(data, size, "\xFF\xD8\xFF")) Require(format == sd::OwnFormat::kJpeg, "FF D8 FF is not read as JPEG");
  if (size >= 8 && sd::HasPngSignature(data)) Require(format == sd::OwnFormat::kPng, "a PNG is not read as PNG");
  if (!own) Require(format == sd::OwnFormat::kJpeg, "a foreign file does not go to the JPEG reader");
  bool whole = true, decoder = true;
  try {
    sd::ReadPicture(source, name, sd::fuzz::kMaxPixels);
  } catch (const sd::Error&) {
    whole = false;
  }
  try {
    sd::OpenPictureDecoder(source, name, sd::fuzz::kMaxPixels);
  } catch (const sd::Error&) {
    decoder = false;
  }
  // A decoder that opens may still find its rows damaged; one that refuses
  // the header leaves nothing for the whole reader to read.
  if (!decoder) Require(!whole, "the whole reader reads what the decoder refuses");
  return 0;
}
