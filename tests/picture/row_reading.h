// Checks of row sources against the whole-picture readers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/bitmap.h"
#include "core/validity.h"
#include "picture/row_stream.h"

namespace sd::test {

// Reads every row of `rows` in bands of 1, 7 and all rows, each twice with
// Restart between, and checks them against `picture` (as colour: an 8-bit
// one through its palette) and `valid` (empty: every pixel valid).
void ExpectRowsOf(RowSource& rows, const Bitmap& picture, const ValidityPlane& valid);

// The sd::Error text of opening a source with `open` and reading all its
// rows in bands of 7; "" when there is none.
std::string StreamingError(const std::function<std::unique_ptr<RowSource>()>& open);

// The same for a source already open (or just restarted): reads from its top row.
std::string ReadingError(RowSource& rows);

}  // namespace sd::test
