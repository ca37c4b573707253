// A file of known size written from its end to its start, as a bottom-up
// BMP file takes the rows of a picture that come top first. Like
// AtomicFile, it replaces its target only on Commit.
//
// The bytes go to the disk in large aligned blocks that bypass the page
// cache (O_DIRECT), one block written on a helper thread while the next is
// filled. A buffered write copies every byte into fresh page-cache memory
// before the disk sees it, system time that grows when the kernel has to
// find the memory, and the commit waits for the disk in either case. Where
// the file system takes no direct writes, the same blocks are written
// through the page cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "picture/atomic_file.h"

namespace sd {

class BackwardFile {
 public:
  // A temporary file of `size` bytes beside `path` (see AtomicPath; throws
  // as it does). `direct` false writes through the page cache from the
  // start.
  BackwardFile(const std::string& path, std::uint64_t size, bool direct = true);
  // Removes the temporary file unless Commit succeeded.
  ~BackwardFile();
  BackwardFile(const BackwardFile&) = delete;
  BackwardFile& operator=(const BackwardFile&) = delete;

  // Puts `bytes` bytes just before those given so far (the first call ends
  // at the file's end). Throws sd::Error "Cannot write file PATH: REASON"
  // when an earlier block could not be written, or when more bytes come
  // than the file holds.
  void Prepend(const std::uint8_t* data, std::size_t bytes);

  // Writes what is left, flushes the file to the disk and renames it over
  // the target. Throws sd::Error "Cannot write file PATH: REASON" when a
  // write failed or bytes are missing, "Cannot create file PATH" when the
  // rename fails; the temporary file is removed then.
  void Commit();

 private:
  // Direct writes need the memory, the file offset and the length aligned
  // to the device's block; 4096 covers the usual 512 and 4096.
  static constexpr std::uint64_t kBlock = 4096;

  struct FreeBlock {
    void operator()(std::uint8_t* block) const;
  };
  using Block = std::unique_ptr<std::uint8_t, FreeBlock>;

  // Starts writing the filled window [windowStart_, windowEnd_) and moves to
  // the window before it.
  void SubmitWindow();
  // Waits for the block being written; throws its failure.
  void WaitForWrite();
  [[noreturn]] void Fail(int error);

  AtomicPath path_;
  int fd_ = -1;
  std::uint64_t size_;
  std::uint64_t cursor_;       // the bytes before it are still to come
  std::uint64_t alignedEnd_;   // the file's size rounded down to a whole block
  std::uint8_t tail_[kBlock];  // the bytes from alignedEnd_ on, written at Commit
  Block windows_[2];           // one filled while the other is written
  int filling_ = 0;            // which of windows_
  std::uint64_t windowStart_;  // the file's bytes that windows_[filling_] holds
  std::uint64_t windowEnd_;
  std::future<int> writing_;   // errno of the block on its way (0: written)
};

}  // namespace sd
