/*
 * Registers GDAL once per process and turns its messages into state a caller can query. A
 * GdalErrors pushes a handler whose user data is the object itself, GDAL calls back into Record
 * for each message, and the destructor pops the handler, so nested objects must end in the reverse
 * order of their creation.
 */
#include "geo/gdal_session.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace sd::geo {
namespace {

void CPL_STDCALL KeepMessage(CPLErr level, CPLErrorNum, const char* message) {
  // Read before Record runs, as its string allocations may change errno.
  const int error = errno;  // as the failed call left it
  static_cast<GdalErrors*>(CPLGetErrorHandlerUserData())->Record(level, message, error);
}

}  // namespace

void UseGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
    GDALAllRegister();
  });
}

GdalErrors::GdalErrors(GdalWarnings warnings, std::vector<std::string> given)
    : warnings_(warnings), given_(std::move(given)) {
  UseGdal();
  CPLPushErrorHandlerEx(KeepMessage, this);
}

GdalErrors::~GdalErrors() { CPLPopErrorHandler(); }

void GdalErrors::Record(CPLErr level, const char* message, int error) {
  if (level == CE_Warning) warningTexts_.emplace_back(message ? message : "");
  // Debug output never is a failure, a warning only while pixels are read.
  if (level < CE_Warning || (level == CE_Warning && warnings_ == GdalWarnings::kIgnored)) return;
  // The warning was appended above, so back() exists and is this very message.
  if (level == CE_Warning && std::find(given_.begin(), given_.end(), warningTexts_.back()) != given_.end()) return;
  message_ = message ? message : "";
  // The first such number stays, while message_ always takes the latest failure.
  if (writeErrno_ == 0 && (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO)) writeErrno_ = error;
}

std::string GdalErrors::Message(const std::string& fallback) const { return message_.empty() ? fallback : message_; }

}  // namespace sd::geo
