#include "geo/world_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/error.h"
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

// The world file of that extension beside `picture`: the extension as
// given, then in capitals (as GDAL looks for it); nullopt when neither exists.
std::optional<std::string> Existing(const std::string& picture, const std::string& extension) {
  for (const std::string& name : {Beside(picture, "." + extension), Beside(picture, "." + Upper(extension))}) {
    std::error_code error;
    if (fs::exists(name, error)) return name;
  }
  return std::nullopt;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1));
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The six numbers of a world file, one a line: the steps of x and y from a
// pixel to the next in its row (A, D) and in its column (B, E), then x and y
// of the top-left pixel's centre (C, F). sd::Error naming `path` when it
// does not hold them.
std::array<double, 6> WorldFileNumbers(const std::string& path, const std::string& text) {
  const auto refuse = [&](const std::string& reason) { return Error("Cannot read file " + path + ": " + reason); };
  std::istringstream lines(text);
  std::array<double, 6> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    std::string line;
    if (!std::getline(lines, line))
      throw refuse("the world file has " + std::to_string(i) + (i == 1 ? " line" : " lines") + " instead of six");
    line = Trimmed(line);
    // from_chars reads nan and inf too, and no leading plus.
    const char* first = line.data() + (line.rfind('+', 0) == 0 ? 1 : 0);
    const char* last = line.data() + line.size();
    const auto [end, error] = std::from_chars(first, last, numbers[i]);
    const std::string where = "line " + std::to_string(i + 1) + " of the world file, \"" + line + "\", ";
    if (error != std::errc() || end != last || first == last) throw refuse(where + "is not a number");
    if (!std::isfinite(numbers[i])) throw refuse(where + "is not a finite number");
  }
  return numbers;
}

// GDAL's geotransform of a world file's numbers, refused (sd::Error naming
// `path`) when they cannot place the pixels: every pixel would fall on one
// point or line, or the sizes are beyond any picture on the earth in any
// unit, or too small to tell the pixels apart at their position.
// `whose` ("the world file's") names the numbers in the messages: the steps
// a, d along a row and b, e down a column, at position c, f.
void RequirePlaceable(const std::string& path, const std::string& whose, double a, double d, double b, double e,
                      double c, double f) {
  const auto refuse = [&](const std::string& reason) { return Error("Cannot read file " + path + ": " + reason); };
  const double across = std::hypot(a, d), down = std::hypot(b, e);
  if (across == 0 || down == 0) throw refuse(whose + " pixel size is zero");
  constexpr double kSmallest = 1e-12, kLargest = 1e12;
  for (const double side : {across, down}) {
    if (side < kSmallest || side > kLargest) {
      throw refuse(whose + " pixel size of " + Number(side) + " is out of range (" + Number(kSmallest) +
                   " to " + Number(kLargest) + ")");
    }
  }
  // The determinant over the sides' lengths is the sine of their angle.
  if (std::abs(a * e - b * d) <= 1e-9 * across * down)
    throw refuse(whose + " transform is singular: the pixel's sides run along one line");
  // Finer than this the pixels' coordinates, in doubles, run together.
  constexpr double kFinestForPosition = 1e-12;
  const double position = std::max(std::abs(c), std::abs(f));
  if (std::min(across, down) < position * kFinestForPosition) {
    throw refuse(whose + " pixel size of " + Number(std::min(across, down)) + " is too small for its position " +
                 Number(position));
  }
}

std::array<double, 6> WorldFileTransform(const std::string& path, const std::array<double, 6>& numbers) {
  const auto [a, d, b, e, c, f] = numbers;
  RequirePlaceable(path, "the world file's", a, d, b, e, c, f);
  // The world file names the centre of the top-left pixel, GDAL its corner.
  return {c - 0.5 * a - 0.5 * b, a, b, f - 0.5 * d - 0.5 * e, d, e};
}

// The CRS of the .prj beside `picture`, empty when there is none. Only WKT
// (ESRI's or the standard one) is taken: a .prj describes, it never names
// something to fetch or open, as a URL or a file name given to GDAL would.
std::string PrjCrs(const std::string& picture) {
  std::ifstream prj(Beside(picture, ".prj"));
  if (!prj) prj.open(Beside(picture, ".PRJ"));
  if (!prj) return "";
  std::stringstream read;
  read << prj.rdbuf();
  std::string text = read.str();
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark some editors write
  text = Trimmed(text);
  // WKT opens with a keyword and a bracket: PROJCS[, GEOGCRS[, ...
  std::size_t keyword = 0;
  while (keyword < text.size() && (std::isalnum(static_cast<unsigned char>(text[keyword])) || text[keyword] == '_'))
    ++keyword;
  const std::size_t bracket = text.find_first_not_of(" \t\r\n", keyword);
  const bool wkt = keyword > 0 && std::isalpha(static_cast<unsigned char>(text[0])) && bracket != std::string::npos &&
                   (text[bracket] == '[' || text[bracket] == '(');
  return wkt ? CrsWkt(text) : "";
}

// GDAL's side file of the picture, where GDAL keeps what the format cannot
// hold (PAM: the CRS, a geotransform, ...).
std::string PamPath(const std::string& picture) { return picture + ".aux.xml"; }

// The CRS and geotransform of the picture's PAM file; empty without one.
// Throws sd::Error naming the file for a geotransform that cannot place the
// pixels.
Georeference PamGeoreference(const std::string& picture) {
  const std::string path = PamPath(picture);
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return {};
  Georeference pam = Gdal().pamGeoreference(path);
  if (pam.transform) {
    const std::array<double, 6>& t = *pam.transform;
    RequirePlaceable(path, "the GeoTransform's", t[1], t[4], t[2], t[5], t[0], t[3]);
  }
  return pam;
}

// The geotransform of the world file beside `picture`; nullopt without one.
std::optional<std::array<double, 6>> WorldFileTransformOf(const std::string& picture) {
  for (const std::string& extension : WorldFileExtensions(picture)) {
    const std::optional<std::string> path = Existing(picture, extension);
    if (!path) continue;
    std::ifstream file(*path, std::ios::binary);
    if (!file) throw Error("Cannot open file " + *path);
    // Six short lines: no more of a file by that name is read.
    std::string text(4096, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return WorldFileTransform(*path, WorldFileNumbers(*path, text));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Georeference> ReadWorldFile(const std::string& picture) {
  Georeference georeference = PamGeoreference(picture);
  if (const std::optional<std::array<double, 6>> transform = WorldFileTransformOf(picture))
    georeference.transform = transform;
  if (!georeference.transform) return std::nullopt;
  if (georeference.crs.empty()) georeference.crs = PrjCrs(picture);
  return georeference;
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
  if (const std::string pam = Gdal().pamText(crs); !pam.empty()) SaveTextFile(PamPath(picture), pam);
}

}  // namespace sd::geo
