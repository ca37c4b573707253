// The GDAL plumbing every file of geo/ shares: GDAL's drivers registered
// once, and GDAL's own messages caught while a call runs, so that GDAL never
// prints and a failure reaches the user as sd::Error naming the file.
#pragma once

#include <cpl_error.h>

#include <string>
#include <vector>

namespace sd::geo {

// Registers GDAL's drivers (once per process; later calls return at once).
// VRT files may not run Python code: a raster's contents must never decide
// what the program executes.
void UseGdal();

// What GDAL's warnings count for while a GdalErrors lives.
enum class GdalWarnings {
  kIgnored,
  // Reading pixels, GDAL's drivers report some lost data only as a warning
  // (libjpeg's "Corrupt JPEG data" in a JPEG tile) and give the block
  // decoded as far as it went: a warning fails the read as an error does.
  kFailures,
};

// While it lives, GDAL's messages on this thread are kept here instead of
// being printed. The last failure's text is Message().
class GdalErrors {
 public:
  // With kFailures, a warning among `given` is no failure: a driver that
  // starts a file's decoding over (libjpeg going back to the first row)
  // gives again the warnings of its header, which the opening of the file
  // already gave and let pass.
  explicit GdalErrors(GdalWarnings warnings = GdalWarnings::kIgnored, std::vector<std::string> given = {});
  ~GdalErrors();
  GdalErrors(const GdalErrors&) = delete;
  GdalErrors& operator=(const GdalErrors&) = delete;

  // The text of the last failure GDAL reported, or `fallback` when none.
  std::string Message(const std::string& fallback) const;
  bool Failed() const { return !message_.empty(); }

  // The system's error number of a failed write when one of GDAL's failures
  // came with one (a full disk, a quota, a size limit, an I/O error); else 0.
  int WriteErrno() const { return writeErrno_; }

  // The texts of the warnings GDAL gave, counted as failures or not.
  const std::vector<std::string>& Warnings() const { return warningTexts_; }

  void Record(CPLErr level, const char* message, int error);

 private:
  GdalWarnings warnings_;
  std::vector<std::string> given_;
  std::string message_;
  std::vector<std::string> warningTexts_;
  int writeErrno_ = 0;
};

}  // namespace sd::geo
