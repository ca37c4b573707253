#include "picture/backward_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "core/error.h"

namespace sd {
namespace {

// Bytes a write takes: large enough that the disk streams, small enough
// that the two windows stay out of the way of the analysis's memory.
constexpr std::uint64_t kWindowBytes = std::uint64_t{4} << 20;

// Makes the file's later writes go through the page cache; false when they
// did already, or cannot.
bool StopDirectWrites(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_DIRECT) && ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

// Writes all `bytes` at `offset`. A direct write the file system refuses
// (EINVAL) goes again through the page cache, and so do the file's later
// writes. Returns 0 or the errno of the failure.
int WriteAll(int fd, const std::uint8_t* data, std::uint64_t bytes, std::uint64_t offset) {
  while (bytes > 0) {
    const ssize_t written = ::pwrite(fd, data, bytes, static_cast<off_t>(offset));
    if (written < 0) {
      const int error = errno;
      if (error == EINTR || (error == EINVAL && StopDirectWrites(fd))) continue;
      return error;
    }
    if (written == 0) return EIO;
    // After a short write the rest is no longer aligned.
    if (static_cast<std::uint64_t>(written) < bytes) StopDirectWrites(fd);
    data += written;
    bytes -= static_cast<std::uint64_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

}  // namespace

void BackwardFile::FreeBlock::operator()(std::uint8_t* block) const { std::free(block); }

BackwardFile::BackwardFile(const std::string& path, std::uint64_t size, bool direct)
    : path_(path), size_(size), cursor_(size), alignedEnd_(size / kBlock * kBlock) {
  const std::uint64_t windowBytes = std::min(kWindowBytes, alignedEnd_);
  for (Block& window : windows_) {
    if (windowBytes == 0) break;
    window.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kBlock, windowBytes)));
    if (!window) throw std::bad_alloc();
  }
  windowEnd_ = alignedEnd_;
  windowStart_ = alignedEnd_ - windowBytes;
  fd_ = direct ? ::open(path_.Temporary().c_str(), O_WRONLY | O_CLOEXEC | O_DIRECT) : -1;
  if (fd_ < 0) fd_ = ::open(path_.Temporary().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) throw Error("Cannot create file " + path);
}

BackwardFile::~BackwardFile() {
  if (writing_.valid()) writing_.wait();
  if (fd_ >= 0) ::close(fd_);
}

void BackwardFile::Fail(int error) {
  if (writing_.valid()) writing_.wait();
  ::close(fd_);
  fd_ = -1;
  path_.Discard();
  throw Error(CannotWrite(path_.Path(), error));
}

void BackwardFile::Prepend(const std::uint8_t* data, std::size_t bytes) {
  if (fd_ < 0) throw Error(CannotWrite(path_.Path(), EBADF));
  if (bytes > cursor_) Fail(EFBIG);
  while (bytes > 0) {
    // The tail first, then the windows from the last down.
    std::uint8_t* target;
    std::uint64_t room;
    if (cursor_ > alignedEnd_) {
      room = std::min<std::uint64_t>(cursor_ - alignedEnd_, bytes);
      target = tail_ + (cursor_ - room - alignedEnd_);
    } else {
      room = std::min<std::uint64_t>(cursor_ - windowStart_, bytes);
      target = windows_[filling_].get() + (cursor_ - room - windowStart_);
    }
    std::memcpy(target, data + bytes - room, room);
    bytes -= room;
    cursor_ -= room;
    if (cursor_ == windowStart_ && windowEnd_ > windowStart_) SubmitWindow();
  }
}

void BackwardFile::WaitForWrite() {
  if (!writing_.valid()) return;
  const int error = writing_.get();
  if (error != 0) Fail(error);
}

void BackwardFile::SubmitWindow() {
  WaitForWrite();
  const std::uint8_t* block = windows_[filling_].get();
  const std::uint64_t bytes = windowEnd_ - windowStart_, offset = windowStart_;
  const int fd = fd_;
  try {
    writing_ = std::async(std::launch::async, [=] { return WriteAll(fd, block, bytes, offset); });
  } catch (const std::system_error&) {  // no thread to be had: write it here
    const int error = WriteAll(fd, block, bytes, offset);
    if (error != 0) Fail(error);
  }
  filling_ = 1 - filling_;
  windowEnd_ = windowStart_;
  windowStart_ = windowEnd_ - std::min(kWindowBytes, windowEnd_);
}

void BackwardFile::Commit() {
  if (fd_ < 0) throw Error(CannotWrite(path_.Path(), EBADF));
  WaitForWrite();
  if (cursor_ != 0) Fail(EIO);  // bytes missing: the writer stopped early
  int error = 0;
  if (size_ > alignedEnd_) {
    // The last bytes are not a whole block: written through the page cache.
    StopDirectWrites(fd_);
    error = WriteAll(fd_, tail_, size_ - alignedEnd_, alignedEnd_);
  }
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (error != 0) Fail(error);
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    path_.Discard();
    throw Error(CannotWrite(path_.Path(), errno));
  }
  path_.Commit();
}

}  // namespace sd
