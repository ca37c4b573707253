// GDAL's mask beside a BMP, JPEG or PNG picture (NAME.jpg.msk, as GDAL
// writes it for a format that cannot hold a mask): the pixels without data
// of a picture read by the project's own readers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/validity.h"
#include "picture/row_stream.h"

namespace sd::geo {

// The rows of a mask file: 0 for a pixel without data, `validByte` for one
// with (where any of its first three bands is 0: no data).
class ValidityRows {
 public:
  virtual ~ValidityRows() = default;
  virtual void Read(int first, int count, std::uint8_t* valid, std::uint8_t validByte) = 0;
};

// The mask file beside `picture` (PICTURE.msk, or PICTURE.MSK), if any.
std::optional<std::string> SideMaskOf(const std::string& picture);

// The validity of the width x height picture at `picture` from its mask
// file: empty when there is none or it leaves every pixel valid, else 255
// for a pixel with data. Throws sd::Error "Cannot read file MASK: REASON"
// for a mask that cannot be read or has another size.
ValidityPlane ReadSideMask(const std::string& picture, int width, int height);

// `rows` with the validity of the mask file beside `picture`, where there
// is one (else `rows` as they are). Throws as ReadSideMask.
std::unique_ptr<RowSource> WithSideMask(std::unique_ptr<RowSource> rows, const std::string& picture);

}  // namespace sd::geo
