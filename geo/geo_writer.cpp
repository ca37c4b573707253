/*
 * Saves a picture held in memory by passing it row by row to the sink that CreateRowSink returns,
 * then committing it. Both checks run before the sink exists.
 */
#include "geo/geo_writer.h"

#include <memory>

#include "core/error.h"
#include "geo/row_sinks.h"
#include "picture/picture_file.h"

namespace sd::geo {

bool HasTiffExtension(std::string_view path) { return HasExtension(path, "tif") || HasExtension(path, "tiff"); }

void SaveGeoPicture(const std::string& path, const Bitmap& bitmap, const Georeference& georeference,
                    const ValidityPlane& valid, int threads, Overviews overviews, CodesNoData noData) {
  if (bitmap.Empty()) throw Error("Cannot save an empty picture to " + path);
  RequireValidityOfSize(valid, bitmap.Width(), bitmap.Height());
  const std::unique_ptr<RowSink> sink = CreateRowSink(path, bitmap.Width(), bitmap.Height(), bitmap.Format(),
                                                      georeference, !valid.Empty(), bitmap.Palette(), threads,
                                                      overviews, noData);
  // The null mask of a fully valid picture matches the `!valid.Empty()` the sink was created with.
  for (int y = 0; y < bitmap.Height(); ++y) sink->WriteRows(1, bitmap.Row(y), valid.Empty() ? nullptr : valid.Row(y));
  // Skipped when a row throws, so the sink is then destroyed uncommitted.
  sink->Commit();
}

}  // namespace sd::geo
