#include "geo/gdal_georeference.h"

#include <gdal_priv.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

#include "geo/gdal_functions.h"
#include "geo/gdal_session.h"

namespace sd::geo {
namespace {

std::string WktOf(const OGRSpatialReference* srs) {
  if (srs == nullptr) return "";
  char* text = nullptr;
  std::string wkt;
  if (srs->exportToWkt(&text) == OGRERR_NONE && text) wkt = text;
  // GDAL allocated the text, so CPLFree must release it, after the copy into wkt; null is fine
  // here.
  CPLFree(text);
  return wkt;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Whether the CRS text names a file that PROJ would open as it reads the
// CRS (its own reads, which GDAL's limits do not cover): a grid or init
// file of a PROJ string, also inside WKT's EXTENSION, or WKT2's parameter
// file of a bound transformation. The built-in null grid is no file.
bool NamesAFile(const std::string& text) {
  const std::string lower = Lower(text);
  if (lower.find("parameterfile") != std::string::npos || lower.find("init=") != std::string::npos) return true;
  for (const char* parameter : {"grids=", "file="}) {
    for (std::size_t at = lower.find(parameter); at != std::string::npos; at = lower.find(parameter, at + 1)) {
      const std::size_t value = at + std::strlen(parameter);
      std::stringstream list(lower.substr(value, lower.find_first_of(" \t\r\n\"]", value) - value));
      for (std::string grid; std::getline(list, grid, ',');)
        if (grid != "null" && grid != "@null") return true;
    }
  }
  return false;
}

// Whether the text opens as WKT does: a keyword and a bracket (PROJCS[,
// GEOGCRS[, ...).
bool LooksLikeWkt(const std::string& text) {
  std::size_t keyword = 0;
  while (keyword < text.size() && (std::isalnum(static_cast<unsigned char>(text[keyword])) || text[keyword] == '_'))
    ++keyword;
  const std::size_t bracket = text.find_first_not_of(" \t\r\n", keyword);
  return keyword > 0 && std::isalpha(static_cast<unsigned char>(text[0])) && bracket != std::string::npos &&
         (text[bracket] == '[' || text[bracket] == '(');
}

// A CRS's code, AUTHORITY:CODE (EPSG:3301, IAU_2015:30100): the authority
// and the code, else nullopt.
std::optional<std::pair<std::string, std::string>> CodeOf(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string::npos || colon + 1 == text.size()) return std::nullopt;
  const auto word = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
  const auto codeCharacter = [&](unsigned char c) { return word(c) || c == '.' || c == '-'; };
  if (!std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), word) ||
      !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(colon) + 1, text.end(), codeCharacter))
    return std::nullopt;
  return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

// The CRS of a text that is no WKT: a PROJ string (+proj=...), a URN
// (urn:ogc:def:crs:EPSG::3301) or a code. Each is read by the importer of
// its form: GDAL's reading of any text would take a URL to fetch or the
// name of a file to read, which text from outside must not make it do, and
// looks for a file of the text's name whenever the text is none of these.
OGRErr ImportOtherForm(OGRSpatialReference& srs, const std::string& text) {
  if (text[0] == '+') return srs.importFromProj4(text.c_str());
  if (Lower(text.substr(0, 4)) == "urn:") return srs.importFromURN(text.c_str());
  const std::optional<std::pair<std::string, std::string>> code = CodeOf(text);
  if (!code) return OGRERR_UNSUPPORTED_SRS;
  const auto& [authority, number] = *code;
  const bool digits = std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); });
  if (Lower(authority) == "epsg" && digits)
    return number.size() <= 9 ? srs.importFromEPSG(std::stoi(number)) : OGRERR_UNSUPPORTED_SRS;
  return srs.importFromURN(("urn:ogc:def:crs:" + authority + "::" + number).c_str());
}

}  // namespace

namespace gdal {

std::string CrsWkt(const std::string& text) {
  UseGdal();
  // ESRI's dialect knows a CRS by its first word: a line break before it
  // (a .prj beginning with a blank line) hides it.
  const std::size_t start = text.find_first_not_of(" \t\r\n\f\v");
  if (start == std::string::npos) return "";
  std::string definition = text.substr(start);
  if (NamesAFile(definition)) return "";
  GdalErrors quiet;  // a text that is no CRS gives none, not GDAL's message
  OGRSpatialReference srs;
  // ESRI's .prj dialect first: its datum names differ from the standard ones.
  char* lines[] = {definition.data(), nullptr};
  if (srs.importFromESRI(lines) == OGRERR_NONE) return WktOf(&srs);
  if (LooksLikeWkt(definition)) return srs.importFromWkt(definition.c_str()) == OGRERR_NONE ? WktOf(&srs) : "";
  return ImportOtherForm(srs, definition) == OGRERR_NONE ? WktOf(&srs) : "";
}

std::string EsriWkt(const std::string& wkt) {
  UseGdal();
  OGRSpatialReference srs;
  if (wkt.empty() || srs.importFromWkt(wkt.c_str()) != OGRERR_NONE) return "";
  char* esri = nullptr;
  const char* const options[] = {"FORMAT=WKT1_ESRI", nullptr};
  std::string text;
  if (srs.exportToWkt(&esri, options) == OGRERR_NONE && esri) text = esri;
  CPLFree(esri);
  return text;
}

std::string PamText(const std::string& wkt) {
  UseGdal();
  OGRSpatialReference srs;
  if (wkt.empty() || srs.importFromWkt(wkt.c_str()) != OGRERR_NONE) return "";
  // Longitude (or easting) first, as the coordinates of the world file.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::string mapping;
  for (const int axis : srs.GetDataAxisToSRSAxisMapping()) mapping += (mapping.empty() ? "" : ",") + std::to_string(axis);
  const CPLXMLTreeCloser root(CPLCreateXMLNode(nullptr, CXT_Element, "PAMDataset"));
  CPLXMLNode* node = CPLCreateXMLElementAndValue(root.get(), "SRS", WktOf(&srs).c_str());
  CPLAddXMLAttributeAndValue(node, "dataAxisToSRSAxisMapping", mapping.c_str());
  char* xml = CPLSerializeXMLTree(root.get());
  std::string text = xml ? xml : "";
  CPLFree(xml);
  return text;
}

Georeference PamGeoreference(const std::string& path) {
  UseGdal();
  GdalErrors quiet;  // a side file that is no PAM file gives nothing
  const CPLXMLTreeCloser tree(CPLParseXMLFile(path.c_str()));
  const CPLXMLNode* pam = tree ? CPLGetXMLNode(tree.get(), "=PAMDataset") : nullptr;
  Georeference georeference;
  if (pam == nullptr) return georeference;
  if (const char* srs = CPLGetXMLValue(pam, "SRS", nullptr)) georeference.crs = CrsWkt(srs);
  if (const char* text = CPLGetXMLValue(pam, "GeoTransform", nullptr)) {
    const CPLStringList numbers(CSLTokenizeString2(text, ",", CSLT_STRIPLEADSPACES | CSLT_STRIPENDSPACES));
    std::array<double, 6> transform{};
    bool read = numbers.size() == 6;
    for (int i = 0; read && i < 6; ++i) {
      char* end = nullptr;
      transform[i] = CPLStrtod(numbers[i], &end);
      read = end != numbers[i] && *end == '\0' && std::isfinite(transform[i]);
    }
    if (read) georeference.transform = transform;
  }
  return georeference;
}

std::optional<std::array<double, 6>> AffineOfControlPoints(const std::vector<ControlPoint>& controlPoints) {
  std::vector<GDAL_GCP> points(controlPoints.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ControlPoint& p = controlPoints[i];
    points[i] = {nullptr, nullptr, p.pixel, p.line, p.x, p.y, p.z};
  }
  std::array<double, 6> transform{};
  // TRUE accepts a best fit when no affine transform meets the points exactly.
  if (!GDALGCPsToGeoTransform(static_cast<int>(points.size()), points.data(), transform.data(), TRUE))
    return std::nullopt;
  return transform;
}

}  // namespace gdal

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
      // The ids are borrowed from georeference, not copied; SetGCPs makes its own copies before
      // points goes away.
      points[i] = {const_cast<char*>(p.id.c_str()), const_cast<char*>(""), p.pixel, p.line, p.x, p.y, p.z};
    }
    OGRSpatialReference srs;
    // Without a readable CRS the points are still set, with a null one.
    const bool known =
        !georeference.controlPointCrs.empty() && srs.importFromWkt(georeference.controlPointCrs.c_str()) == OGRERR_NONE;
    dataset.SetGCPs(static_cast<int>(points.size()), points.data(), known ? &srs : nullptr);
  }
}

}  // namespace sd::geo
