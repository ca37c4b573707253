/*
 * Builds PNG files in memory with libpng, rewrites the size they claim, and unpacks their image
 * data with zlib. Build gathers libpng's output through the Append callback. InflatedPngRows first
 * has ImageData walk the chunks and check them, then inflates the joined IDAT data. Put32 and
 * Get32 handle PNG's big-endian numbers.
 */
#include "tests/picture/test_png.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sd::test {
namespace {

void Append(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The vector needs no flushing, but a null callback would make libpng use its default one, which
// expects a FILE.
void Flush(png_structp) {}

void Put32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The IDAT chunks' data, one after another.
Bytes ImageData(const Bytes& png) {
  Bytes data;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = Get32(&png[at]);
    // The loop condition guarantees at + 12 <= size, so this subtraction cannot wrap, and a huge
    // length is caught before it is used.
    if (length > png.size() - at - 12) throw std::runtime_error("chunk past the end of the file");
    const std::uint8_t* type = &png[at + 4];
    // The checksum covers the 4 type bytes and the data, but not the length field.
    if (crc32(0, type, static_cast<uInt>(length + 4)) != Get32(type + 4 + length)) throw std::runtime_error("bad CRC");
    if (std::equal(type, type + 4, "IDAT")) data.insert(data.end(), type + 4, type + 4 + length);
    if (std::equal(type, type + 4, "IEND")) return data;
    at += 12 + length;
  }
  throw std::runtime_error("no IEND chunk");
}

}  // namespace

Bytes PngLayout::Build() const {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where setjmp then returns non-zero.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng refused the test file");
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, width, height, bitDepth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  // Rows must all be equally long and height non-zero: 45 bytes over 9 rows gives 5 each.
  const std::size_t rowBytes = rows.size() / height;
  std::vector<png_bytep> pointers;
  for (int y = 0; y < height; ++y) pointers.push_back(const_cast<png_bytep>(rows.data() + y * rowBytes));
  // Runs all seven passes itself for an interlaced file, so callers supply ordinary full rows.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes WithPngSize(Bytes png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
  Put32(&png[16], width);
  Put32(&png[20], height);
  // The checksum spans 17 bytes from offset 12, the type (4) and the header fields (13), and is
  // stored right after them at 29.
  Put32(&png[29], static_cast<std::uint32_t>(crc32(0, &png[12], 17)));
  return png;
}

Bytes InflatedPngRows(const Bytes& png) {
  Bytes data = ImageData(png), rows(data.size() * 2 + 1024);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("inflateInit failed");
  stream.next_in = data.data();
  stream.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  while (result == Z_OK) {
    if (stream.total_out == rows.size()) rows.resize(rows.size() * 2);
    // Set anew each round because resize may have moved the buffer.
    stream.next_out = rows.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(rows.size() - stream.total_out);
    result = inflate(&stream, Z_NO_FLUSH);
  }
  rows.resize(stream.total_out);
  // Input left over means bytes after the stream; a truncated stream ends the loop with a result
  // other than Z_STREAM_END.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) throw std::runtime_error("not one whole zlib stream: " + std::to_string(result));
  return rows;
}

}  // namespace sd::test
