#include "geo/georeference.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "geo/gdal_session.h"

namespace sd::geo {
namespace {

std::string WktOf(const OGRSpatialReference* srs) {
  if (srs == nullptr) return "";
  char* text = nullptr;
  std::string wkt;
  if (srs->exportToWkt(&text) == OGRERR_NONE && text) wkt = text;
  CPLFree(text);
  return wkt;
}

}  // namespace

std::string CrsWkt(const std::string& text) {
  UseGdal();
  OGRSpatialReference srs;
  // ESRI's .prj dialect first: its datum names differ from the standard ones.
  char* lines[] = {const_cast<char*>(text.c_str()), nullptr};
  if (srs.importFromESRI(lines) != OGRERR_NONE && srs.SetFromUserInput(text.c_str()) != OGRERR_NONE) return "";
  return WktOf(&srs);
}

Georeference GeoreferenceOf(GDALDataset& dataset) {
  Georeference georeference;
  std::array<double, 6> transform{};
  if (dataset.GetGeoTransform(transform.data()) == CE_None) georeference.transform = transform;
  georeference.crs = WktOf(dataset.GetSpatialRef());
  const GDAL_GCP* points = dataset.GetGCPs();
  for (int i = 0; i < dataset.GetGCPCount(); ++i) {
    const GDAL_GCP& p = points[i];
    georeference.controlPoints.push_back(
        {p.pszId ? p.pszId : "", p.dfGCPPixel, p.dfGCPLine, p.dfGCPX, p.dfGCPY, p.dfGCPZ});
  }
  if (!georeference.controlPoints.empty()) georeference.controlPointCrs = WktOf(dataset.GetGCPSpatialRef());
  return georeference;
}

void ApplyGeoreference(GDALDataset& dataset, const Georeference& georeference) {
  if (georeference.transform) {
    std::array<double, 6> transform = *georeference.transform;
    dataset.SetGeoTransform(transform.data());
  }
  if (!georeference.crs.empty()) {
    OGRSpatialReference srs;
    if (srs.importFromWkt(georeference.crs.c_str()) == OGRERR_NONE) dataset.SetSpatialRef(&srs);
  }
  if (!georeference.controlPoints.empty()) {
    std::vector<GDAL_GCP> points(georeference.controlPoints.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const ControlPoint& p = georeference.controlPoints[i];
      points[i] = {const_cast<char*>(p.id.c_str()), const_cast<char*>(""), p.pixel, p.line, p.x, p.y, p.z};
    }
    OGRSpatialReference srs;
    const bool known =
        !georeference.controlPointCrs.empty() && srs.importFromWkt(georeference.controlPointCrs.c_str()) == OGRERR_NONE;
    dataset.SetGCPs(static_cast<int>(points.size()), points.data(), known ? &srs : nullptr);
  }
}

std::optional<std::array<double, 6>> AffineOf(const Georeference& georeference) {
  if (georeference.transform) return georeference.transform;
  if (georeference.controlPoints.size() < 3) return std::nullopt;
  std::vector<GDAL_GCP> points(georeference.controlPoints.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ControlPoint& p = georeference.controlPoints[i];
    points[i] = {nullptr, nullptr, p.pixel, p.line, p.x, p.y, p.z};
  }
  std::array<double, 6> transform{};
  if (!GDALGCPsToGeoTransform(static_cast<int>(points.size()), points.data(), transform.data(), TRUE))
    return std::nullopt;
  return transform;
}

}  // namespace sd::geo
