// How a GeoTIFF result keeps its values: pictures get averaged overviews;
// codes (a shadow mask, mark codes) the nearest pixel's, since their values
// averaged would be values they never take, and a nodata value.
#pragma once

#include <cstdint>
#include <optional>

namespace sd::geo {

enum class Overviews { kAveraged, kNearest };

// What a GeoTIFF of codes (Overviews::kNearest) holds at a pixel without
// data, as its band's nodata value too, beside the internal mask: QGIS's
// statistics leave out the nodata value, not the mask, and would count the
// pixels without data as 0 (for a mask: lit). 3 is the marks' own code for
// no data, and no other code result takes it (the mask 0 and 255, the edges
// 0 and 255, the detail 0, 128 and 255). nullopt: the mask alone. Pictures
// (averaged) take every value and get none.
using CodesNoData = std::optional<std::uint8_t>;
inline constexpr CodesNoData kCodesNoData = 3;

}  // namespace sd::geo
