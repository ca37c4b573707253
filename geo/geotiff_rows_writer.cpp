/*
 * Writes a GeoTIFF in two stages: rows go through a CogPieceWriter into a staging file, then
 * Commit finishes that piece and a CogAssembler builds the result at the target path from it. The
 * picture is one single piece, from row 0 to its full height.
 */
#include "geo/geotiff_rows_writer.h"

#include <stdexcept>

#include "core/machine.h"
#include "geo/cog_assembler.h"
#include "geo/cog_piece.h"
#include "geo/file_ranges.h"
#include "picture/atomic_file.h"

namespace sd::geo {
namespace {

// The picture as the one piece of its COG, in a staging file.
class GeoTiffRowsWriter final : public RowSink {
 public:
  // The order of the members matters here: staging_ names the temporary file, file_ opens it, and
  // piece_ takes its descriptor.
  GeoTiffRowsWriter(const std::string& path, const CogShape& shape, const Georeference& georeference)
      : path_(path),
        georeference_(georeference),
        staging_(path),
        file_(OpenFile::ForWriting(staging_.Temporary(), path)),
        piece_(file_.Fd(), path, shape, 0, shape.height, UsableCores() - 1) {}

  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t* valid) override {
    piece_.WriteRows(count, pixels, valid);
  }

  void Commit() override {
    if (committed_) throw std::logic_error("GeoTIFF committed twice");
    // Must precede the assembler, which needs the finished piece's description to find its tiles.
    const CogPieceDescription description = piece_.Finish();
    CogAssembler(path_, georeference_, UsableCores() - 1).Write({{file_.Fd(), path_, description}});
    committed_ = true;
    // The tiles are in the result by now, so the staging file can go.
    staging_.Discard();
  }

 private:
  std::string path_;
  Georeference georeference_;
  AtomicPath staging_;  // never committed: the compressed tiles until Commit copies them
  // Declared before piece_, so it is destroyed after it and the descriptor outlives its user.
  OpenFile file_;
  CogPieceWriter piece_;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<RowSink> CreateGeoTiffRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                                 const Georeference& georeference, bool keepsValidity,
                                                 Overviews overviews, CodesNoData noData) {
  const CogShape shape{width, height, format == PixelFormat::Bgr24 ? 3 : 1, keepsValidity, overviews, noData};
  return std::make_unique<GeoTiffRowsWriter>(path, shape, georeference);
}

}  // namespace sd::geo
