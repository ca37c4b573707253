// Reading and writing picture files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/bitmap.h"
#include "picture/byte_source.h"
#include "picture/row_stream.h"

namespace sd {

// Reads a BMP, JPEG, PNG or binary PGM file, the reader chosen by the file's
// first bytes: "BM" is a BMP file, FF D8 FF a JPEG file, the PNG signature a
// PNG file, "P5" a PGM file. A file that is none of these goes to the reader
// its name's extension stands for ("bmp", "png", "pgm"; anything else JPEG)
// and gets that reader's error.
// Throws sd::Error with the user's message: "Cannot open file PATH",
// "Bitmap image is not valid", "JPEG error #CODE", "PNG image is not valid:
// REASON", "PGM image is not valid", the picture-size error of
// CheckPictureSize; or std::bad_alloc.
Bitmap LoadPicture(const std::string& path);

// True when LoadPicture reads the source with one of its own readers rather
// than failing outright: the first bytes are those of a BMP, JPEG, PNG or PGM
// file, or the name's extension is one of theirs ("bmp", "jpg", "jpeg",
// "png", "pgm"; the reader then reports what is wrong). Other files are
// left to the geospatial readers.
bool IsOwnPictureFormat(const ByteSource& source, std::string_view name);

enum class OwnFormat { kBmp, kJpeg, kPng, kPgm };

// The reader LoadPicture chooses for the source: by its first bytes, else by
// the name's extension, else JPEG.
OwnFormat ReaderFor(const ByteSource& source, std::string_view name);

// LoadPicture on bytes from anywhere; `name` stands for the file name (only
// its extension is used), `maxPixels` (at most kMaxPixels) for the size limit.
Bitmap ReadPicture(const ByteSource& source, std::string_view name, std::int64_t maxPixels = kMaxPixels);

// A sink writing a width x height picture of `format` (an Indexed8 one with
// `palette`) to `path`, a band of rows at a time: BMP when the file name's
// own extension is "bmp" in any letter case, PNG when it is "png", else JPEG
// (see CreateBmpRowsWriter, CreatePngRowsWriter, CreateJpegRowsWriter). The
// file appears complete on Commit, replacing any file of that name (see
// AtomicFile); without Commit, or after a failure, there is no file and an
// existing one is kept. Throws sd::Error "Cannot save an empty picture to
// PATH" for a side below 1, and the writers' errors: "Cannot create file
// PATH", "Cannot write file PATH: REASON", "JPEG error #CODE", "PNG error:
// REASON", the BMP size limit. `threads` compress a PNG file (0: one per
// core; see CreatePngRowsWriter); the other formats use the caller's alone.
std::unique_ptr<RowSink> CreatePictureRowSink(const std::string& path, int width, int height, PixelFormat format,
                                              const LogicalPalette& palette = MakeGrayPalette(), int threads = 0);

// Throws the size limit of the format CreatePictureRowSink would write
// `path` in, before any work: "Picture is too large for a BMP file: ...",
// "... for a JPEG file: ..." (libjpeg's 65500 pixels a side).
inline constexpr int kLargestJpegSide = 65500;
void CheckPictureFileSize(const std::string& path, int width, int height, PixelFormat format);

// Writes `bitmap` through CreatePictureRowSink with its size, format,
// palette and `threads`; throws as it does.
void SavePicture(const std::string& path, const Bitmap& bitmap, int threads = 0);

// True when the text after the last dot of the path's last component is
// `extension` (given in lower case) in any letter case: "a.BMP",
// "my.pictures/b.bmp" have "bmp"; "a.bmp/c" has none.
bool HasExtension(std::string_view path, std::string_view extension);
inline bool HasBmpExtension(std::string_view path) { return HasExtension(path, "bmp"); }

}  // namespace sd
