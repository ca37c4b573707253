#include "geo/gdal_session.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace sd::geo {
namespace {

void CPL_STDCALL KeepMessage(CPLErr level, CPLErrorNum, const char* message) {
  if (level < CE_Failure) return;  // warnings and debug output are not failures
  static_cast<GdalErrors*>(CPLGetErrorHandlerUserData())->Record(message);
}

}  // namespace

void UseGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
    GDALAllRegister();
  });
}

GdalErrors::GdalErrors() {
  UseGdal();
  CPLPushErrorHandlerEx(KeepMessage, this);
}

GdalErrors::~GdalErrors() { CPLPopErrorHandler(); }

std::string GdalErrors::Message(const std::string& fallback) const { return message_.empty() ? fallback : message_; }

}  // namespace sd::geo
