/*
 * Keeps row y of a plane at byte y * width of an unlinked file. Write and Read pass the offset
 * with each call, so there is no file position to keep between them, and they loop because one
 * call may move fewer bytes than asked. The open descriptor is the only way to the data, and the
 * destructor closes it.
 */
#include "core/temp_plane.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/error.h"

namespace sd {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// An open file in `folder` that no name leads to: O_TMPFILE where the file
// system has it, else a named file removed at once.
int OpenUnnamed(const std::string& folder) {
  const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors can mean that O_TMPFILE is not supported here; any other is returned at once,
  // with errno left for the constructor's message.
  if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return descriptor;
  std::string name = folder + "/shadowdetect-XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int named = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(buffer.data());
  return named;
}

}  // namespace

TempPlane::TempPlane(const std::string& folder, int width, int height)
    : folder_(folder), width_(width), height_(height), descriptor_(OpenUnnamed(folder)) {
  if (descriptor_ < 0) throw Error("Cannot create a temporary file in " + folder + ": " + Reason(errno));
}

TempPlane::~TempPlane() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void TempPlane::Write(int first, int count, const std::uint8_t* rows) {
  // Widened before multiplying: a large plane's byte count passes what an int holds.
  std::size_t left = static_cast<std::size_t>(count) * width_;
  off_t offset = static_cast<off_t>(first) * width_;
  while (left > 0) {
    const ssize_t written = ::pwrite(descriptor_, rows, left, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so it is reported as a full disk instead of being
      // tried forever.
      const int error = written < 0 ? errno : ENOSPC;
      throw Error("Cannot write a temporary file in " + folder_ + ": " + Reason(error));
    }
    rows += written;
    offset += written;
    left -= static_cast<std::size_t>(written);
  }
}

void TempPlane::Read(int first, int count, std::uint8_t* rows) const {
  std::size_t left = static_cast<std::size_t>(count) * width_;
  off_t offset = static_cast<off_t>(first) * width_;
  while (left > 0) {
    const ssize_t got = ::pread(descriptor_, rows, left, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error("Cannot read a temporary file in " + folder_ + ": " + Reason(errno));
    if (got == 0) {  // rows never written read as zeros
      // Only the part past the file's end is filled here; gaps between written rows already read
      // as zeros.
      std::memset(rows, 0, left);
      return;
    }
    rows += got;
    offset += got;
    left -= static_cast<std::size_t>(got);
  }
}

}  // namespace sd
