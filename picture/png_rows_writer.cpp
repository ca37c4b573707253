#include "picture/png_rows_writer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/machine.h"
#include "picture/atomic_file.h"
#include "picture/pixel_rows.h"
#include "picture/row_order.h"

namespace sd {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kUpFilter = 2;
// The filtered rows are compressed in segments of whole rows of about this
// many bytes, each on its own: large enough that starting without history
// makes the file hardly larger, small enough that a 12-megapixel result (36
// segments) keeps every core of a large machine busy.
constexpr std::size_t kSegmentBytes = std::size_t{1} << 20;
// IDAT chunks hold at most this many bytes.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Deflate with a 32 kB window, at the fastest level; the check bits make the
// pair a multiple of 31.
constexpr std::array<std::uint8_t, 2> kZlibHeader = {0x78, 0x01};
constexpr std::size_t kAdlerBytes = 4;
// Segments in flight beside one per worker: the one being filled, and one
// compressed while an older one, which the file needs first, still is;
// enough to keep the workers busy.
constexpr int kSpareSegments = 2;

void PutBigEndian(std::uint32_t value, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Bytes that are not value-initialised: filling them is not preceded by
// zeroing them, and only the pages written take memory.
class RawBytes {
 public:
  std::uint8_t* Data() const { return bytes_.get(); }
  std::size_t Capacity() const { return capacity_; }
  // Room for at least `capacity` bytes, the first `kept` (of those there
  // are) as they were.
  void Reserve(std::size_t capacity, std::size_t kept = 0) {
    if (capacity <= capacity_) return;
    std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[capacity]);
    if (std::min(kept, capacity_) > 0) std::memcpy(larger.get(), bytes_.get(), std::min(kept, capacity_));
    bytes_ = std::move(larger);
    capacity_ = capacity;
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
};

// Whole rows of the picture and, once compressed, their piece of the zlib
// stream. Until then each row is its filter byte and its pixels as given
// (blue, green, red, a palette's already looked up; or gray).
struct Segment {
  RawBytes rows;
  std::size_t size = 0;             // bytes of `rows` this segment's rows take
  std::size_t used = 0;             // bytes of `rows` filled
  std::vector<std::uint8_t> above;  // the row above the first as given; zeros above the picture
  bool first = false, last = false;
  // Room for the zlib header, the deflate bytes from kZlibHeader.size() on,
  // and room after them for the stream's Adler-32.
  RawBytes packed;
  std::size_t packedSize = 0;  // deflate bytes
  std::uint32_t adler = 1;     // of the filtered rows
  std::exception_ptr failure;  // of its compression, for the writing thread to throw
};

// "Up"-filters and compresses segments; one per thread, for its compressor
// state and level buffer.
class SegmentCompressor {
 public:
  SegmentCompressor(std::size_t rowBytes, bool gray)
      : rowBytes_(rowBytes), gray_(gray), level_(ISAL_DEF_LVL1_DEFAULT), stream_(std::make_unique<isal_zstream>()) {}

  void Compress(Segment& segment) {
    FilterUp(segment);
    segment.adler = isal_adler32(1, segment.rows.Data(), segment.used);
    Deflate(segment);
  }

 private:
  // Each byte less the one above it: rows of photographs resemble the row
  // above more than the pixel to the left (a smaller file than "sub"). In
  // place, bottom row first, so that the row above is still as given.
  void FilterUp(Segment& segment) const {
    const std::size_t stride = rowBytes_ + 1;
    for (std::size_t start = segment.used; start > 0;) {
      start -= stride;
      std::uint8_t* row = segment.rows.Data() + start + 1;
      const std::uint8_t* above = start > 0 ? row - stride : segment.above.data();
      if (gray_) {
        FilterGrayRow(row, above);
      } else {
        FilterColourRow(row, above);
      }
    }
  }

  void FilterGrayRow(std::uint8_t* __restrict row, const std::uint8_t* __restrict above) const {
    for (std::size_t i = 0; i < rowBytes_; ++i) row[i] = static_cast<std::uint8_t>(row[i] - above[i]);
  }

  // Blue, green, red become red, green, blue after the subtraction: in two
  // loops, so that the first vectorises.
  void FilterColourRow(std::uint8_t* __restrict row, const std::uint8_t* __restrict above) const {
    FilterGrayRow(row, above);
    for (std::size_t i = 0; i < rowBytes_; i += 3) std::swap(row[i], row[i + 2]);
  }

  // Raw deflate from a fresh state, so that no match reaches into another
  // segment; every segment but the last ends in a full flush (byte-aligned
  // after an empty stored block), so the pieces join into one stream.
  void Deflate(Segment& segment) {
    isal_zstream& stream = *stream_;
    isal_deflate_init(&stream);
    stream.level = 1;
    stream.level_buf = level_.data();
    stream.level_buf_size = static_cast<std::uint32_t>(level_.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.flush = segment.last ? NO_FLUSH : FULL_FLUSH;
    stream.end_of_stream = segment.last ? 1 : 0;
    stream.next_in = segment.rows.Data();
    stream.avail_in = static_cast<std::uint32_t>(segment.used);
    segment.packedSize = 0;
    // Room for incompressible rows (at most 9 bits a byte in fixed codes);
    // should the compressor want more, it gets more.
    Reserve(segment, segment.used + segment.used / 8 + 4096);
    while (true) {
      stream.next_out = segment.packed.Data() + kZlibHeader.size() + segment.packedSize;
      const std::size_t room = segment.packed.Capacity() - kZlibHeader.size() - kAdlerBytes - segment.packedSize;
      stream.avail_out = static_cast<std::uint32_t>(room);
      const std::uint32_t unread = stream.avail_in;
      if (isal_deflate(&stream) != COMP_OK) throw Error("PNG error: the compression failed");
      const std::size_t produced = room - stream.avail_out;
      segment.packedSize += produced;
      const bool ended = !segment.last || stream.internal_state.state == ZSTATE_END;
      if (stream.avail_in == 0 && stream.avail_out > 0 && ended) return;
      // A call that neither reads nor writes with room left would repeat forever.
      if (produced == 0 && stream.avail_in == unread) throw Error("PNG error: the compression failed");
      if (stream.avail_out == 0) Reserve(segment, 2 * segment.packed.Capacity());
    }
  }

  // At least `deflateBytes` of room for deflate bytes in the segment's
  // output, keeping those already there.
  static void Reserve(Segment& segment, std::size_t deflateBytes) {
    segment.packed.Reserve(kZlibHeader.size() + deflateBytes + kAdlerBytes, kZlibHeader.size() + segment.packedSize);
  }

  std::size_t rowBytes_;  // a row as PNG stores it, without its filter byte
  bool gray_;
  std::vector<std::uint8_t> level_;       // the compressor's working memory for its level
  std::unique_ptr<isal_zstream> stream_;  // large (its history buffer)
};

// Segments filled and written in order by the caller's thread, compressed
// in between by worker threads: a ring of slots, segment k in slot k % size,
// so that the memory stays a few segments per worker whatever the picture's
// size. The file's bytes do not depend on the workers: each segment is
// compressed the same wherever it is. With one worker there is no thread:
// the caller compresses each segment as it hands it over.
class CompressionPipeline {
 public:
  using SegmentWriter = std::function<void(Segment&)>;

  // Throws std::bad_alloc, std::system_error when a thread cannot start.
  CompressionPipeline(int workers, std::size_t rowBytes, bool gray, SegmentWriter write)
      : write_(std::move(write)), slots_(workers > 1 ? workers + kSpareSegments : 1) {
    compressors_.reserve(std::max(workers, 1));
    for (int i = 0; i < std::max(workers, 1); ++i) compressors_.emplace_back(rowBytes, gray);
    if (workers > 1) StartWorkers();
  }

  ~CompressionPipeline() { StopWorkers(); }
  CompressionPipeline(const CompressionPipeline&) = delete;
  CompressionPipeline& operator=(const CompressionPipeline&) = delete;

  // The segment to fill next, emptied; when every slot is in use, the
  // oldest segment is written first, after waiting for its compression.
  Segment& Fill() {
    if (handed_ - written_ == slots_.size()) WriteOldest();
    Segment& segment = SegmentAt(handed_);
    segment.used = 0;
    segment.failure = nullptr;
    return segment;
  }

  // Hands the segment Fill gave over for compression, and writes those
  // compressed by now.
  void HandOver() {
    if (workers_.empty()) {
      compressors_.front().Compress(SegmentAt(handed_++));
      WriteOldest();
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++handed_;
    }
    toCompress_.notify_one();
    while (written_ < handed_ && IsCompressed(written_)) WriteOldest();
  }

  // Writes every segment handed over, in order.
  void Finish() {
    while (written_ < handed_) WriteOldest();
  }

 private:
  struct Slot {
    Segment segment;
    bool compressed = false;  // guarded by mutex_ once workers run
  };

  Slot& SlotOf(std::size_t index) { return slots_[index % slots_.size()]; }
  Segment& SegmentAt(std::size_t index) { return SlotOf(index).segment; }

  bool IsCompressed(std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return SlotOf(index).compressed;
  }

  // Waits for the oldest segment not written, and writes it; a failure of
  // its compression is thrown here, in the writing thread.
  void WriteOldest() {
    Slot& slot = SlotOf(written_++);
    if (!workers_.empty()) {
      std::unique_lock<std::mutex> lock(mutex_);
      compressedOne_.wait(lock, [&] { return slot.compressed; });
      slot.compressed = false;
    }
    if (slot.segment.failure) std::rethrow_exception(slot.segment.failure);
    write_(slot.segment);
  }

  void StartWorkers() {
    try {
      for (SegmentCompressor& compressor : compressors_) {
        workers_.emplace_back([this, &compressor] { Work(compressor); });
      }
    } catch (...) {
      StopWorkers();
      throw;
    }
  }

  void StopWorkers() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    toCompress_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  // A worker's loop: the oldest segment handed over and not taken, until the
  // pipeline stops.
  void Work(SegmentCompressor& compressor) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      toCompress_.wait(lock, [&] { return stopping_ || taken_ < handed_; });
      if (stopping_) return;
      Slot& slot = SlotOf(taken_++);
      lock.unlock();
      try {
        compressor.Compress(slot.segment);
      } catch (...) {
        slot.segment.failure = std::current_exception();
      }
      lock.lock();
      slot.compressed = true;
      compressedOne_.notify_all();
    }
  }

  SegmentWriter write_;
  std::vector<Slot> slots_;
  std::vector<SegmentCompressor> compressors_;  // one per worker; the first for the caller without workers
  std::size_t handed_ = 0;   // segments handed over; the writing thread's, guarded by mutex_ when it changes
  std::size_t written_ = 0;  // segments written; the writing thread's own
  std::size_t taken_ = 0;    // segments taken by workers; guarded by mutex_
  bool stopping_ = false;    // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable toCompress_, compressedOne_;
  std::vector<std::thread> workers_;
};

// A PNG file written chunk by chunk, its rows compressed into one zlib
// stream by ISA-L's igzip at level 1: several times faster than zlib at its
// fastest level, for a slightly larger file and the same pixels. The stream
// is made of independently compressed segments, so that several threads can
// compress it while the caller's thread fills the segments and writes the
// file.
class PngRowsWriter final : public RowSink {
 public:
  PngRowsWriter(const std::string& path, int width, int height, PixelFormat format, const LogicalPalette& palette,
                int threads)
      : file_(path), order_(height), width_(width), palette_(palette),
        indexed_(format == PixelFormat::Indexed8), gray_(indexed_ && IsGrayPalette(palette)),
        rowBytes_(static_cast<std::size_t>(width) * (gray_ ? 1 : 3)),
        rowsPerSegment_(std::min<std::size_t>(std::max<std::size_t>(kSegmentBytes / (rowBytes_ + 1), 1), height)),
        rowsLeft_(static_cast<std::size_t>(height)), lastRow_(rowBytes_, 0),
        pipeline_(Workers(threads), rowBytes_, gray_, [this](Segment& segment) { WriteSegment(segment); }) {
    std::fwrite(kSignature.data(), 1, kSignature.size(), file_.Stream());
    std::array<std::uint8_t, 13> header{};
    PutBigEndian(static_cast<std::uint32_t>(width), header.data());
    PutBigEndian(static_cast<std::uint32_t>(height), header.data() + 4);
    header[8] = 8;              // bits per sample
    header[9] = gray_ ? 0 : 2;  // gray, or red, green and blue
    // header[10..12]: deflate, adaptive filters, no interlacing (all 0)
    WriteChunk("IHDR", header.data(), header.size());
  }

  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t*) override {
    order_.Take(count);
    const std::size_t inputBytes = static_cast<std::size_t>(width_) * (indexed_ ? 1 : 3);
    for (int i = 0; i < count; ++i) StoreRow(pixels + i * inputBytes);
  }

  void Commit() override {
    order_.RequireComplete();
    pipeline_.Finish();
    WriteChunk("IEND", nullptr, 0);
    file_.Commit();
  }

 private:
  // No more workers than segments: a picture of one segment starts no thread.
  int Workers(int threads) const {
    const std::size_t segments = (rowsLeft_ + rowsPerSegment_ - 1) / rowsPerSegment_;
    return static_cast<int>(std::min<std::size_t>(threads > 0 ? threads : UsableCores(), segments));
  }

  // The row into the segment being filled, which goes to compression once
  // it holds its rows; the segments' rows depend only on the picture's width
  // and height, never on the bands or the threads.
  void StoreRow(const std::uint8_t* row) {
    if (segment_ == nullptr) StartSegment();
    std::uint8_t* out = segment_->rows.Data() + segment_->used;
    *out++ = kUpFilter;
    if (indexed_ && !gray_) {
      IndexedRowToBgr(palette_, row, width_, out);
    } else {
      std::memcpy(out, row, rowBytes_);
    }
    segment_->used += rowBytes_ + 1;
    --rowsLeft_;
    if (segment_->used == segment_->size || rowsLeft_ == 0) {
      lastRow_.assign(out, out + rowBytes_);
      segment_->last = rowsLeft_ == 0;
      segment_ = nullptr;
      pipeline_.HandOver();
    }
  }

  void StartSegment() {
    segment_ = &pipeline_.Fill();
    segment_->first = !started_;
    started_ = true;
    segment_->above = lastRow_;
    segment_->size = std::min(rowsPerSegment_, rowsLeft_) * (rowBytes_ + 1);
    segment_->rows.Reserve(segment_->size);
  }

  // The segment's piece of the zlib stream in IDAT chunks: the first after
  // the zlib header, the last followed by the Adler-32 of all the rows.
  void WriteSegment(Segment& segment) {
    std::uint8_t* begin = segment.packed.Data() + kZlibHeader.size();
    std::size_t size = segment.packedSize;
    // The segments are summed on their workers and the sums joined in order.
    adler_ = segment.first ? segment.adler
                           : static_cast<std::uint32_t>(adler32_combine(adler_, segment.adler,
                                                                        static_cast<z_off_t>(segment.used)));
    if (segment.first) {
      begin -= kZlibHeader.size();
      std::copy(kZlibHeader.begin(), kZlibHeader.end(), begin);
      size += kZlibHeader.size();
    }
    if (segment.last) {
      PutBigEndian(adler_, begin + size);
      size += kAdlerBytes;
    }
    for (std::size_t offset = 0; offset < size; offset += kChunkBytes) {
      WriteChunk("IDAT", begin + offset, std::min(kChunkBytes, size - offset));
    }
    file_.StartWriteback();
  }

  void WriteChunk(const char* type, const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 8> head;
    PutBigEndian(static_cast<std::uint32_t>(size), head.data());
    std::copy(type, type + 4, head.begin() + 4);
    std::uint32_t crc = crc32_gzip_refl(0, head.data() + 4, 4);
    if (size > 0) crc = crc32_gzip_refl(crc, data, size);
    std::array<std::uint8_t, 4> tail;
    PutBigEndian(crc, tail.data());
    std::FILE* stream = file_.Stream();
    std::fwrite(head.data(), 1, head.size(), stream);
    if (size > 0) std::fwrite(data, 1, size, stream);
    std::fwrite(tail.data(), 1, tail.size(), stream);
    if (file_.WriteFailed()) throw Error(file_.WriteError());
  }

  AtomicFile file_;
  RowOrder order_;
  int width_;
  LogicalPalette palette_;
  bool indexed_, gray_;
  std::size_t rowBytes_;  // a row as PNG stores it, without its filter byte
  std::size_t rowsPerSegment_;
  std::size_t rowsLeft_;                // rows not stored yet
  std::vector<std::uint8_t> lastRow_;   // the last row stored, as given: above the next segment
  bool started_ = false;                // whether a segment has been started
  Segment* segment_ = nullptr;          // being filled
  std::uint32_t adler_ = 1;             // of the rows written so far
  CompressionPipeline pipeline_;        // last: its workers stop before the rest goes
};

}  // namespace

std::unique_ptr<RowSink> CreatePngRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                             const LogicalPalette& palette, int threads) {
  return std::make_unique<PngRowsWriter>(path, width, height, format, palette, threads);
}

}  // namespace sd
