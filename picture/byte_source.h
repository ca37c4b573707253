// Random-access reading of a picture's bytes, from a file or from memory.
// The readers ask for the length first and check every size a header claims
// against it, so a lying header never leads to a large allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sd {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes available.
  virtual std::uint64_t Size() const = 0;
  // Copies up to `count` bytes starting at `offset` into `destination` and
  // returns how many were copied: fewer only at the end of the data or on a
  // read error. Never throws.
  virtual std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) const noexcept = 0;
};

// Bytes held by the caller; the span must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) const noexcept override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A regular file, open for reading while the source lives.
class FileSource final : public ByteSource {
 public:
  // Throws sd::Error "Cannot open file PATH" when the path cannot be opened
  // or is not a regular file (a folder, a device, a pipe).
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) const noexcept override;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace sd
