#include "geo/world_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "geo/gdal_library.h"
#include "picture/atomic_file.h"

namespace sd::geo {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The world-file extensions of a picture, in the order they are looked for:
// "jpg" gives jgw, jpgw, wld; "jpeg" gives jpegw, wld.
std::vector<std::string> WorldFileExtensions(const std::string& picture) {
  const std::string extension = Lower(fs::path(picture).extension().string());
  std::vector<std::string> names;
  if (extension.size() == 4) names.push_back({extension[1], extension[3], 'w'});
  if (extension.size() > 1) names.push_back(extension.substr(1) + "w");
  names.push_back("wld");
  return names;
}

std::string Beside(const std::string& picture, const std::string& extension) {
  return fs::path(picture).replace_extension(extension).string();
}

// Whether GDAL may find the world file of that extension: it looks for the
// extension as given, then in capitals.
bool MayExist(const std::string& picture, const std::string& extension) {
  std::error_code error;
  return fs::exists(Beside(picture, "." + extension), error) || fs::exists(Beside(picture, "." + Upper(extension)), error);
}

}  // namespace

std::optional<Georeference> ReadWorldFile(const std::string& picture) {
  for (const std::string& extension : WorldFileExtensions(picture)) {
    // Most pictures have no world file: GDAL is not loaded to find none.
    if (!MayExist(picture, extension)) continue;
    const std::optional<std::array<double, 6>> transform = Gdal().readWorldFileTransform(picture, extension);
    if (!transform) continue;
    Georeference georeference;
    georeference.transform = transform;
    std::ifstream prj(Beside(picture, ".prj"));
    if (!prj) prj.open(Beside(picture, ".PRJ"));
    if (prj) {
      std::stringstream text;
      text << prj.rdbuf();
      georeference.crs = CrsWkt(text.str());
    }
    return georeference;
  }
  return std::nullopt;
}

void WriteWorldFile(const std::string& picture, const Georeference& georeference) {
  const std::optional<std::array<double, 6>> affine = AffineOf(georeference);
  if (!affine) return;
  const std::array<double, 6>& t = *affine;
  // The world file names the centre of the top-left pixel.
  const double values[6] = {t[1], t[4], t[2], t[5], t[0] + t[1] / 2 + t[2] / 2, t[3] + t[4] / 2 + t[5] / 2};
  std::string text;
  for (double value : values) {
    // The shortest text that reads back as the same double.
    char line[40];
    const auto end = std::to_chars(line, line + sizeof line - 1, value).ptr;
    text.append(line, end);
    text += '\n';
  }
  SaveTextFile(Beside(picture, "." + WorldFileExtensions(picture).front()), text);

  const std::string& crs = georeference.transform ? georeference.crs : georeference.controlPointCrs;
  if (crs.empty()) return;
  if (const std::string esri = Gdal().esriWkt(crs); !esri.empty()) SaveTextFile(Beside(picture, ".prj"), esri);
}

}  // namespace sd::geo
