// The GDAL plumbing every file of geo/ shares: GDAL's drivers registered
// once, and GDAL's own messages caught while a call runs, so that GDAL never
// prints and a failure reaches the user as sd::Error naming the file.
#pragma once

#include <string>

namespace sd::geo {

// Registers GDAL's drivers (once per process; later calls return at once).
// VRT files may not run Python code: a raster's contents must never decide
// what the program executes.
void UseGdal();

// While it lives, GDAL's messages on this thread are kept here instead of
// being printed. The last failure's text is Message().
class GdalErrors {
 public:
  GdalErrors();
  ~GdalErrors();
  GdalErrors(const GdalErrors&) = delete;
  GdalErrors& operator=(const GdalErrors&) = delete;

  // The text of the last failure GDAL reported, or `fallback` when none.
  std::string Message(const std::string& fallback) const;
  bool Failed() const { return !message_.empty(); }

  // The system's error number of a failed write when one of GDAL's failures
  // came with one (a full disk, a quota, a size limit, an I/O error); else 0.
  int WriteErrno() const { return writeErrno_; }

  void Record(const char* message, int error);

 private:
  std::string message_;
  int writeErrno_ = 0;
};

}  // namespace sd::geo
