/*
 * Drains a RowDecoder in two ways: at once into a bitmap of the decoder's own format, or band by
 * band as blue, green, red rows behind RowSource. Both call ReadNextRow once per row from the top,
 * so the decoder's position is the only reading state. An Indexed8 picture keeps its indexes and
 * palette in the bitmap, while the row source looks each index up.
 */
#include "picture/row_decoder.h"

#include <cstring>
#include <vector>

#include "picture/pixel_rows.h"

namespace sd {

void CheckPixelLimit(std::int64_t width, std::int64_t height, const PixelLimit& limit) {
  if (limit) CheckPictureSize(width, height, *limit);
}

Bitmap DecodeWhole(RowDecoder& decoder) {
  Bitmap bitmap = Bitmap::Unfilled(decoder.Width(), decoder.Height(), decoder.Format());
  bitmap.SetPalette(decoder.Palette());
  for (int y = 0; y < decoder.Height(); ++y) decoder.ReadNextRow(bitmap.Row(y));
  return bitmap;
}

namespace {

class DecodedRows final : public RowSource {
 public:
  DecodedRows(std::unique_ptr<ByteSource> source, std::unique_ptr<RowDecoder> decoder)
      : source_(std::move(source)), decoder_(std::move(decoder)) {
    // Stays empty for Bgr24, which ReadRows takes as the sign to decode straight into the caller's
    // buffer.
    if (decoder_->Format() == PixelFormat::Indexed8) indexes_.resize(decoder_->RowBytes());
  }

  int Width() const override { return decoder_->Width(); }
  int Height() const override { return decoder_->Height(); }
  bool HasValidity() const override { return false; }
  void Restart() override { decoder_->Rewind(); }
  std::int64_t WholeBytes() const override { return decoder_->WholeBytes(); }

  void ReadRows(int count, std::uint8_t* bgr, std::uint8_t* valid) override {
    const std::size_t width = static_cast<std::size_t>(Width());
    for (int i = 0; i < count; ++i, bgr += 3 * width) {
      if (indexes_.empty()) {
        decoder_->ReadNextRow(bgr);
      } else {
        decoder_->ReadNextRow(indexes_.data());
        IndexedRowToBgr(decoder_->Palette(), indexes_.data(), Width(), bgr);
      }
    }
    // The mask covers the whole band at once: 2 rows of 5 pixels set 10 bytes.
    if (valid) std::memset(valid, 1, width * static_cast<std::size_t>(count));
  }

 private:
  // Members are destroyed in reverse order, so the source must stay declared first to outlive the
  // decoder.
  std::unique_ptr<ByteSource> source_;  // before the decoder, which reads it
  std::unique_ptr<RowDecoder> decoder_;
  std::vector<std::uint8_t> indexes_;   // one row of an 8-bit picture
};

}  // namespace

std::unique_ptr<RowSource> DecodedRowSource(std::unique_ptr<ByteSource> source, std::unique_ptr<RowDecoder> decoder) {
  return std::make_unique<DecodedRows>(std::move(source), std::move(decoder));
}

}  // namespace sd
