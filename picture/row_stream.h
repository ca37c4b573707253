// Pictures read and written a band of rows at a time, top to bottom, for
// pictures too large to hold whole. The analysis of such a picture reads its
// source once and writes each result once, in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sd {

// The pixels of a picture, as colour: an 8-bit picture comes through its
// palette, exactly as the whole-picture readers give it and the analysis
// reads it (blue, green, red).
class RowSource {
 public:
  virtual ~RowSource() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Whether some pixels may lack data; ReadRows then says which.
  virtual bool HasValidity() const = 0;

  // Goes back to row 0.
  virtual void Restart() = 0;
  // The next `count` rows (1 or more; never past the last row): count x
  // Width() pixels of 3 bytes into `bgr`, rows one after another without
  // padding, and, when `valid` is not null, count x Width() bytes into it,
  // 0 for a pixel without data and 1 for one with (all 1 without validity).
  // Throws sd::Error with the file's message (the whole-picture readers'
  // texts), std::bad_alloc.
  virtual void ReadRows(int count, std::uint8_t* bgr, std::uint8_t* valid) = 0;
  // Whether the source has a near-infrared band; ReadNearInfrared then
  // gives it.
  virtual bool HasNearInfrared() const { return false; }
  // The near infrared of the `count` rows the last ReadRows gave: count x
  // Width() bytes into `nir`. Throws as ReadRows.
  virtual void ReadNearInfrared(int /*count*/, std::uint8_t* /*nir*/) {}
  // The bytes the source holds at once however few rows are read: the
  // whole picture's coefficients of a progressive JPEG, the decoded picture
  // of an interlaced PNG (libjpeg and libpng give their first row only
  // once every scan or pass is read); 0 for a few rows.
  virtual std::int64_t WholeBytes() const { return 0; }
  // Whether ReadRowsAt reads any rows, from several threads at once.
  virtual bool ReadsAnyRows() const { return false; }
  // Rows first .. first + count - 1 as ReadRows gives them, with their near
  // infrared into `nir` when the source has it; for a source that
  // ReadsAnyRows, safe from several threads at once. Throws as ReadRows.
  virtual void ReadRowsAt(int /*first*/, int /*count*/, std::uint8_t* /*bgr*/, std::uint8_t* /*valid*/,
                          std::uint8_t* /*nir*/) {}
  // Passes over the next `count` rows (0 or more; never past the last row)
  // as ReadRows would; a source that can seek does so.
  virtual void SkipRows(int count) {
    constexpr int kRows = 16;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(Width()) * 3 * std::min(count, kRows));
    for (int done = 0; done < count; done += kRows) ReadRows(std::min(kRows, count - done), scratch.data(), nullptr);
  }
};

// One result file, written as its rows are made.
class RowSink {
 public:
  virtual ~RowSink() = default;

  // The next `count` rows: count x width pixels of 3 bytes (blue, green,
  // red) for a colour result, of 1 byte (the gray level) for a gray one,
  // rows one after another; `valid` (null, or count x width bytes, 0 for no
  // data) for a sink that keeps a mask.
  virtual void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t* valid) = 0;
  // After the last row: the file appears complete, replacing any file of its
  // name. A sink destroyed without Commit leaves nothing behind.
  virtual void Commit() = 0;
};

}  // namespace sd
