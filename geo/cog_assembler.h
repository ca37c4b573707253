// The one Cloud-Optimized GeoTIFF made of its pieces (see cog_piece.h): the
// compressed tiles of the pieces copied as they are, and the tile rows no
// piece could make alone (the overviews' rows at the pieces' edges)
// reduced from the rows the pieces kept raw and compressed here. The same
// bytes for any cut of the picture into pieces.
// Holds one tile row of a level, up to two more being compressed, and the
// few rows that no piece determines; never the picture.
#pragma once

#include <string>
#include <vector>

#include "geo/cog_layout.h"
#include "geo/cog_piece_description.h"
#include "geo/georeference.h"

namespace sd::geo {

// A piece by the file it is in.
struct CogPieceSource {
  int fd;
  std::string path;  // for messages
  CogPieceDescription description;
};

class CogAssembler {
 public:
  // `workers` compressing threads besides the caller's. A file of more
  // than `classicBytes` is BigTIFF (GDAL reads either; a small limit makes
  // small BigTIFF files).
  CogAssembler(std::string path, Georeference georeference, int workers,
               std::uint64_t classicBytes = kClassicTiffBytes);

  // Writes the file at `path` (atomically, see AtomicPath) from the pieces,
  // in the order of their rows. Throws sd::Error "Cannot write file PATH:
  // the pieces do not make one picture" for pieces of other shapes, out of
  // order or not covering it, "Cannot create file PATH", "Cannot write file
  // PATH: REASON", "Cannot read file PIECE: REASON".
  void Write(const std::vector<CogPieceSource>& pieces) const;
  // The same, opening the pieces' files.
  void Write(const std::vector<std::string>& paths, const std::vector<CogPieceDescription>& descriptions) const;

 private:
  std::string path_;
  Georeference georeference_;
  int workers_;
  std::uint64_t classicBytes_;
};

}  // namespace sd::geo
