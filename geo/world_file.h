// World files: the six-line georeference that sits beside a BMP, JPEG or PNG
// picture (NAME.jgw, NAME.jpgw, NAME.wld, ...), with the CRS in NAME.prj.
#pragma once

#include <optional>
#include <string>

#include "geo/georeference.h"

namespace sd::geo {

// The georeference of the world file beside `picture`: for "a.jpg" the first
// of a.jgw, a.jpgw and a.wld that exists (in small letters or capitals),
// with the CRS of a.prj when that is WKT (anything else in it gives no
// CRS). nullopt when there is no world file. Throws sd::Error "Cannot read
// file WORLDFILE: REASON" for one that does not hold six numbers or cannot
// place the pixels (a pixel size of zero or out of range, a singular
// transform), "Cannot open file WORLDFILE" for one that cannot be opened.
std::optional<Georeference> ReadWorldFile(const std::string& picture);

// Writes the world file (the first name ReadWorldFile looks for) and, when
// the CRS is known, the .prj beside `picture`, each atomically. Nothing when
// the georeference has no affine transform. Throws sd::Error as SavePicture.
void WriteWorldFile(const std::string& picture, const Georeference& georeference);

}  // namespace sd::geo
