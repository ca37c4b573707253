// A file that appears complete or not at all: the data goes to a temporary
// file in the target's folder, which replaces the target only on Commit.
// An existing target is untouched until then, and no temporary file
// outlives the object.
#pragma once

#include <cstdio>
#include <string>

namespace sd {

class AtomicFile {
 public:
  // Creates the temporary file next to `path` (next to the file a symbolic
  // link points to, so the link keeps pointing at the new file). It gets the
  // permissions of an existing target, else the usual ones for a new file.
  // Throws sd::Error "Cannot create file PATH" when the folder is missing or
  // not writable, an existing target is not writable, or the name is empty.
  explicit AtomicFile(const std::string& path);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Where the data goes until Commit.
  std::FILE* Stream() { return stream_; }
  // True once a write to Stream has failed.
  bool WriteFailed() const;

  // Flushes the data to the disk and renames the temporary file over the
  // target. Throws sd::Error "Cannot write file PATH" when a write failed
  // (a full disk), "Cannot create file PATH" when the rename fails (the
  // target is a folder); the temporary file is removed then.
  void Commit();

 private:
  void Discard();

  std::string path_;       // as the caller named it, for messages
  std::string target_;     // the file that gets replaced
  std::string temporary_;  // empty once renamed or removed
  std::FILE* stream_ = nullptr;
};

}  // namespace sd
