// Files that appear complete or not at all: the data goes to a temporary
// file in the target's folder, which replaces the target only on Commit.
// An existing target is untouched until then, and no temporary file
// outlives the object.
#pragma once

#include <cstdio>
#include <string>

namespace sd {

// The temporary file by name, for writers that open files themselves (GDAL).
class AtomicPath {
 public:
  // Creates an empty temporary file next to `path` (next to the file a
  // symbolic link points to, so the link keeps pointing at the new file). It
  // gets the permissions of an existing target, else the usual ones for a
  // new file. Throws sd::Error "Cannot create file PATH" when the folder is
  // missing or not writable, an existing target is not writable, or the name
  // is empty.
  explicit AtomicPath(const std::string& path);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicPath();
  AtomicPath(const AtomicPath&) = delete;
  AtomicPath& operator=(const AtomicPath&) = delete;

  // Where the data goes until Commit.
  const std::string& Temporary() const { return temporary_; }
  // The name the caller gave, for messages.
  const std::string& Path() const { return path_; }
  // Renames the temporary file over the target. Throws sd::Error "Cannot
  // create file PATH" when the rename fails (the target is a folder); the
  // temporary file is removed then.
  void Commit();
  // Removes the temporary file now.
  void Discard();

 private:
  std::string path_;       // as the caller named it, for messages
  std::string target_;     // the file that gets replaced
  std::string temporary_;  // empty once renamed or removed
};

// The temporary file as a stream, for the project's own writers.
class AtomicFile {
 public:
  // Opens the temporary file of AtomicPath(path); throws as it does.
  explicit AtomicFile(const std::string& path);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Where the data goes until Commit.
  std::FILE* Stream() { return stream_; }
  // True once a write to Stream has failed.
  bool WriteFailed() const;
  // "Cannot write file PATH: REASON", the system's reason for the failed
  // write (for a full disk "No space left on device").
  std::string WriteError() const;

  // Starts writing what the stream holds so far to the disk, without
  // waiting: Commit then waits for less. Only advice; a failure shows at
  // Commit.
  void StartWriteback();

  // Flushes the data to the disk and renames the temporary file over the
  // target. Throws sd::Error WriteError() when a write failed, "Cannot
  // create file PATH" when the rename fails; the temporary file is removed
  // then.
  void Commit();

 private:
  void Close();

  AtomicPath path_;
  std::FILE* stream_ = nullptr;
  int writeErrno_ = 0;  // errno of the first failed write, flush or sync
};

// Writes `text` to `path` through an AtomicFile; throws as it does.
void SaveTextFile(const std::string& path, const std::string& text);

// "Cannot write file PATH: REASON" for the error number `error` (0: no reason
// known, the message ends after PATH).
std::string CannotWrite(const std::string& path, int error);

}  // namespace sd
