// The fuzzer's mutator for PNG targets: each mutated input gets its zlib
// header check, its image data's Adler-32 and every chunk's CRC repaired,
// so that a mutation reaches the decoder instead of stopping at a checksum.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Image data larger than this, once inflated, keeps its Adler-32 as it is.
constexpr std::size_t kMostInflated = std::size_t{16} << 20;

std::uint32_t BigEndian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void PutBigEndian(std::uint32_t value, std::uint8_t* const* bytes) {
  for (int i = 0; i < 4; ++i) *bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

struct Chunk {
  std::size_t at;      // of its length
  std::uint32_t size;  // of its data
};

// The complete chunks after the signature.
std::vector<Chunk> ChunksOf(const std::uint8_t* data, std::size_t size) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; size >= 12 && at <= size - 12;) {
    const std::uint32_t length = BigEndian(data + at);
    if (length > size - 12 - at) break;
    chunks.push_back({at, length});
    at += 12 + std::size_t{length};
  }
  return chunks;
}

// The zlib stream that the IDAT chunks hold between them: its header check
// and the Adler-32 of what it inflates to, where the stream ends within them.
void RepairImageData(std::uint8_t* data, const std::vector<Chunk>& chunks) {
  std::vector<std::uint8_t*> stream;  // where each byte of the stream lies in the file
  for (const Chunk& chunk : chunks)
    if (std::memcmp(data + chunk.at + 4, "IDAT", 4) == 0)
      for (std::uint32_t i = 0; i < chunk.size; ++i) stream.push_back(data + chunk.at + 8 + i);
  if (stream.size() < 6 || (*stream[0] & 0x0F) != 8) return;
  const int levelAndDictionary = *stream[1] & 0xE0;
  *stream[1] = static_cast<std::uint8_t>(levelAndDictionary | (31 - (*stream[0] * 256 + levelAndDictionary) % 31) % 31);
  if (*stream[1] & 0x20) return;  // a preset dictionary: no image data of a PNG file
  std::vector<std::uint8_t> compressed(stream.size() - 2);
  for (std::size_t i = 0; i < compressed.size(); ++i) compressed[i] = *stream[i + 2];
  z_stream inflater{};
  if (inflateInit2(&inflater, -15) != Z_OK) return;
  inflater.next_in = compressed.data();
  inflater.avail_in = static_cast<uInt>(compressed.size());
  std::vector<std::uint8_t> out(64 * 1024);
  uLong adler = adler32(0, nullptr, 0);
  int status = Z_OK;
  while (status == Z_OK && inflater.total_out <= kMostInflated) {
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    status = inflate(&inflater, Z_NO_FLUSH);
    adler = adler32(adler, out.data(), static_cast<uInt>(out.size() - inflater.avail_out));
    if (status == Z_BUF_ERROR && inflater.avail_out != 0) break;  // the stream is cut short
  }
  const std::size_t end = 2 + inflater.total_in;
  inflateEnd(&inflater);
  if (status == Z_STREAM_END && end + 4 <= stream.size()) PutBigEndian(static_cast<std::uint32_t>(adler), &stream[end]);
}

void RepairPng(std::uint8_t* data, std::size_t size) {
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return;
  const std::vector<Chunk> chunks = ChunksOf(data, size);
  RepairImageData(data, chunks);
  for (const Chunk& chunk : chunks) {
    std::uint8_t* const crc = data + chunk.at + 8 + chunk.size;
    std::uint8_t* const bytes[4] = {crc, crc + 1, crc + 2, crc + 3};
    PutBigEndian(static_cast<std::uint32_t>(crc32(0, data + chunk.at + 4, 4 + chunk.size)), bytes);
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int /*seed*/) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  RepairPng(data, size);
  return size;
}
