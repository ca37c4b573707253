/*
 * Serves reads at any offset from a memory span or an open regular file. Neither source keeps a
 * read position, so calls need no order, and both report the end of the data as a short count. The
 * file's size is taken once, at opening.
 */
#include "picture/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"

namespace sd {

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const noexcept {
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
  std::memcpy(destination, bytes_.data() + offset, n);
  return n;
}

FileSource::FileSource(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A constructor that throws runs no destructor, so the descriptor is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw Error("Cannot open file " + path);
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
}

FileSource::~FileSource() { ::close(fd_); }

std::size_t FileSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const noexcept {
  auto* out = static_cast<char*>(destination);
  std::size_t done = 0;
  while (done < count) {
    // One pread may return less than asked.
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace sd
