// World files: the six-line georeference that sits beside a BMP, JPEG or PNG
// picture (NAME.jgw, NAME.jpgw, NAME.wld, ...), with the CRS in GDAL's side
// file NAME.jpg.aux.xml (which GDAL and QGIS read) or in NAME.prj.
#pragma once

#include <optional>
#include <string>

#include "geo/georeference.h"

namespace sd::geo {

// The georeference of the files beside `picture`: for "a.jpg" the transform
// of the first of a.jgw, a.jpgw and a.wld that exists (in small letters or
// capitals), else the GeoTransform of a.jpg.aux.xml; the CRS of
// a.jpg.aux.xml, else of a.prj when that is WKT (anything else in it gives
// no CRS). nullopt when neither places the pixels. Throws sd::Error "Cannot
// read file SIDEFILE: REASON" for a world file that does not hold six
// numbers, or a transform that cannot place the pixels (a pixel size of
// zero or out of range, a singular transform), "Cannot open file WORLDFILE"
// for one that cannot be opened.
std::optional<Georeference> ReadWorldFile(const std::string& picture);

// Writes the world file (the first name ReadWorldFile looks for) and, when
// the CRS is known, the .aux.xml holding it beside `picture`, each
// atomically (GDAL and QGIS read no .prj beside these formats). Nothing when
// the georeference has no affine transform. Throws sd::Error as SavePicture.
void WriteWorldFile(const std::string& picture, const Georeference& georeference);

}  // namespace sd::geo
