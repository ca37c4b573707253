#include "picture/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/error.h"

namespace sd {
namespace {

namespace fs = std::filesystem;

// The file that a save to `path` replaces: the file a symbolic link points
// to, else `path` itself.
std::string ResolveTarget(const std::string& path) {
  std::error_code error;
  if (fs::is_symlink(path, error)) {
    const fs::path resolved = fs::canonical(path, error);
    if (!error) return resolved.string();
  }
  return path;
}

// Opens a new, uniquely named file beside `target`, starting with a dot so
// that folder listings hide it. Returns -1 when none can be created.
int CreateBeside(const std::string& target, std::string* name) {
  const fs::path targetPath(target);
  // Keep the name within the usual 255-byte limit of a file name.
  const std::string base = targetPath.filename().string().substr(0, 200);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    *name = (targetPath.parent_path() / ("." + base + suffix)).string();
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::string WithReason(const std::string& text, int error) {
  return error == 0 ? text : text + ": " + std::strerror(error);
}

}  // namespace

void SaveTextFile(const std::string& path, const std::string& text) {
  AtomicFile file(path);
  std::fwrite(text.data(), 1, text.size(), file.Stream());
  file.Commit();
}

std::string CannotWrite(const std::string& path, int error) { return WithReason("Cannot write file " + path, error); }

AtomicPath::AtomicPath(const std::string& path) : path_(path), target_(ResolveTarget(path)) {
  // A rename would replace a file that its permissions protect; refuse as
  // writing to it in place would.
  const bool protectedTarget = ::access(target_.c_str(), F_OK) == 0 && ::access(target_.c_str(), W_OK) != 0;
  const bool named = !path.empty() && fs::path(path).has_filename() && !protectedTarget;
  const int fd = named ? CreateBeside(target_, &temporary_) : -1;
  if (fd < 0) {
    temporary_.clear();
    throw Error("Cannot create file " + path);
  }
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(fd, existing.st_mode & 07777);
  }
  ::close(fd);
}

AtomicPath::~AtomicPath() { Discard(); }

void AtomicPath::Commit() {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Discard();
    throw Error("Cannot create file " + path_);
  }
  temporary_.clear();
}

void AtomicPath::Discard() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
  stream_ = std::fopen(path_.Temporary().c_str(), "wb");
  if (stream_ == nullptr) throw Error("Cannot create file " + path);
}

AtomicFile::~AtomicFile() { Close(); }

bool AtomicFile::WriteFailed() const { return stream_ == nullptr || std::ferror(stream_) != 0; }

std::string AtomicFile::WriteError() const {
  // A failed fwrite leaves its errno; later successful calls do not reset it.
  return CannotWrite(path_.Path(), writeErrno_ != 0 ? writeErrno_ : (WriteFailed() ? errno : 0));
}

void AtomicFile::StartWriteback() {
  if (stream_ == nullptr || std::fflush(stream_) != 0) return;
  ::sync_file_range(::fileno(stream_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFile::Commit() {
  const int before = WriteFailed() ? errno : 0;
  bool written = before == 0;
  if (written && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0 || ::fsync(::fileno(stream_)) != 0)) {
    written = false;
    writeErrno_ = errno;
  }
  if (!written && writeErrno_ == 0) writeErrno_ = before;
  const bool closed = std::fclose(stream_) == 0;
  if (written && !closed) writeErrno_ = errno;
  stream_ = nullptr;
  if (!written || !closed) {
    path_.Discard();
    throw Error(CannotWrite(path_.Path(), writeErrno_));
  }
  path_.Commit();
}

void AtomicFile::Close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
}

}  // namespace sd
