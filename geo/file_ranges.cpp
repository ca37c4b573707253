/*
 * Wraps the system's positioned file calls so that a range is transferred whole or an Error is
 * thrown. The loops carry on after short transfers and retry interrupted calls. Offsets are passed
 * with each call, so the descriptor's own file position is neither used nor moved. CopyRange falls
 * back on ReadAt and WriteAt when the kernel's copy does not serve.
 */
#include "geo/file_ranges.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "picture/atomic_file.h"

namespace sd::geo {
namespace {

// An error of 0 stands for a read that met the end of the file, where errno says nothing.
[[noreturn]] void ThrowRead(const std::string& path, int error) {
  throw Error("Cannot read file " + path + ": " + (error ? std::strerror(error) : "it ends early"));
}

}  // namespace

OpenFile OpenFile::ForWriting(const std::string& temporary, const std::string& path) {
  // Without O_CREAT the temporary file must already exist; the message names the final path
  // instead.
  const int fd = ::open(temporary.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw Error("Cannot create file " + path);
  return OpenFile(fd);
}

OpenFile OpenFile::ForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowRead(path, errno);
  return OpenFile(fd);
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OpenFile::Close(const std::string& path) {
  const int fd = fd_;
  // Cleared before closing, so the destructor does not close the descriptor again when this
  // throws, and a second Close does nothing.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) throw Error(CannotWrite(path, errno));
}

void WriteAt(int fd, std::uint64_t offset, const void* bytes, std::size_t size, const std::string& path) {
  const char* data = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk instead of looping
    // forever.
    if (written <= 0) throw Error(CannotWrite(path, written < 0 ? errno : ENOSPC));
    data += written;
    offset += static_cast<std::uint64_t>(written);
    size -= static_cast<std::size_t>(written);
  }
}

void ReadAt(int fd, std::uint64_t offset, void* bytes, std::size_t size, const std::string& path) {
  char* data = static_cast<char*>(bytes);
  while (size > 0) {
    const ssize_t read = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) ThrowRead(path, read < 0 ? errno : 0);
    data += read;
    offset += static_cast<std::uint64_t>(read);
    size -= static_cast<std::size_t>(read);
  }
}

void CopyRange(int in, std::uint64_t from, int out, std::uint64_t to, std::uint64_t size, const std::string& inPath,
               const std::string& outPath) {
  while (size > 0) {
    // The kernel advances these copies; from and to move below by the count it returns.
    off_t inAt = static_cast<off_t>(from), outAt = static_cast<off_t>(to);
    const ssize_t copied = ::copy_file_range(in, &inAt, out, &outAt, size, 0);
    if (copied < 0 && errno == EINTR) continue;
    // A result of 0 also comes here: if the input has really ended, ReadAt reports that. The plain
    // copy resumes where the kernel stopped, in parts of at most 1 MiB, so 2.5 MiB left take three
    // rounds.
    if (copied <= 0) {
      // Files the kernel cannot copy between (other file systems on old
      // kernels), or a failure it leaves to the plain calls to name.
      if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
        throw Error(CannotWrite(outPath, errno));
      std::vector<char> buffer(std::min<std::uint64_t>(size, std::uint64_t{1} << 20));
      while (size > 0) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        ReadAt(in, from, buffer.data(), part, inPath);
        WriteAt(out, to, buffer.data(), part, outPath);
        from += part;
        to += part;
        size -= part;
      }
      return;
    }
    from += static_cast<std::uint64_t>(copied);
    to += static_cast<std::uint64_t>(copied);
    size -= static_cast<std::uint64_t>(copied);
  }
}

}  // namespace sd::geo
