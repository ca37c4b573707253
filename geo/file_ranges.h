// Whole writes, reads and copies of byte ranges of open files, for the COG
// pieces and their assembly; failures as the project's texts.
#pragma once

#include <cstdint>
#include <string>

namespace sd::geo {

// An open file descriptor, closed with the object.
class OpenFile {
 public:
  // Opens `temporary` (an AtomicPath's) for writing and reading, emptied;
  // throws sd::Error "Cannot create file PATH".
  static OpenFile ForWriting(const std::string& temporary, const std::string& path);
  // Throws sd::Error "Cannot read file PATH: REASON".
  static OpenFile ForReading(const std::string& path);
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();

  int Fd() const { return fd_; }
  // Closes it; throws sd::Error "Cannot write file PATH: REASON" when the
  // system reports a failed write then.
  void Close(const std::string& path);

 private:
  explicit OpenFile(int fd) : fd_(fd) {}
  int fd_;
};

// Writes `size` bytes at `offset`. Throws sd::Error "Cannot write file
// PATH: REASON" (for a full disk "No space left on device").
void WriteAt(int fd, std::uint64_t offset, const void* bytes, std::size_t size, const std::string& path);
// Reads `size` bytes at `offset`. Throws sd::Error "Cannot read file PATH:
// REASON" (a file cut short: "it ends early").
void ReadAt(int fd, std::uint64_t offset, void* bytes, std::size_t size, const std::string& path);
// Copies `size` bytes at `from` of `in` to `to` of `out`, in the kernel
// where it can. Throws as ReadAt (naming `inPath`) and WriteAt (`outPath`).
void CopyRange(int in, std::uint64_t from, int out, std::uint64_t to, std::uint64_t size, const std::string& inPath,
               const std::string& outPath);

}  // namespace sd::geo
