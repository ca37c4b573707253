// How the overviews of a GeoTIFF result are made: averaged for pictures,
// the nearest pixel for codes (a shadow mask, mark codes), whose values
// averaged would be values they never take.
#pragma once

namespace sd::geo {

enum class Overviews { kAveraged, kNearest };

}  // namespace sd::geo
