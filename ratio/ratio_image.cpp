#include "ratio/ratio_image.h"

#include "picture/error.h"

namespace sd {

RatioResult RatioImage(const Bitmap&) { throw Error("Ratio image is not built yet"); }

}  // namespace sd
