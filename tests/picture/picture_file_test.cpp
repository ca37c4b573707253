/*
 * Checks loading and saving through SavePicture and LoadPicture for BMP and JPEG, and the way
 * saving replaces files in BMP, PNG and JPEG. Most tests write into their own TempDir, then read
 * the result back as a picture or as raw bytes, so that both the pixels and the stored layout are
 * covered. Failures are compared by their full message through ErrorOf. After refused saves, the
 * folder's list of names and the old contents show that nothing was left behind or lost.
 */
#include "picture/picture_file.h"

#include <gtest/gtest.h>
#include <jerror.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/error.h"
#include "picture/jpeg_reader.h"
#include "tests/picture/test_files.h"
#include "tests/picture/test_jpeg.h"

namespace sd {
namespace {

using test::Bytes;
using test::ErrorOf;
using test::Pattern;
using test::TempDir;

const std::string kExample = std::string(SD_SOURCE_DIR) + "/examples/aerial_school_500x500.jpg";

std::string JpegError(int code) { return "JPEG error #" + std::to_string(code); }

// The prefix alone is not enough: at least one character must follow it, and only digits may. Used
// where the number itself does not matter.
bool IsJpegError(const std::string& message) {
  const std::string prefix = "JPEG error #";
  return message.size() > prefix.size() && message.rfind(prefix, 0) == 0 &&
         message.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// A smooth colour picture, which JPEG keeps closely.
Bitmap Gradient(int width, int height) {
  // Blue stays within a byte up to x = 63, green up to y = 63 and red up to x = 100. A larger
  // picture would wrap round and lose the smoothness that the tolerance of the JPEG test relies
  // on.
  Bitmap bitmap(width, height, PixelFormat::Bgr24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(4 * x);
      p[1] = static_cast<std::uint8_t>(4 * y);
      p[2] = static_cast<std::uint8_t>(200 - 2 * x);
    }
  return bitmap;
}

// Walks the rows of `a` only, so both bitmaps must have the same size and format. The samples are
// promoted to int before the subtraction, which keeps negative differences right.
int LargestDifference(const Bitmap& a, const Bitmap& b) {
  int largest = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (std::size_t i = 0; i < a.RowBytes(); ++i) largest = std::max(largest, std::abs(a.Row(y)[i] - b.Row(y)[i]));
  return largest;
}

TEST(ExtensionRule, LastExtensionOfTheLastComponentInAnyCase) {
  // A dot in a folder name must not count: "a.bmp/photo" and "dir.bmp/" have no extension in their
  // last component. A name that is nothing but ".bmp" does count.
  const std::pair<const char*, bool> cases[] = {
      {"photo.bmp", true},      {"photo.BMP", true},      {"photo.Bmp", true},   {"my.pictures/pic.bmp", true},
      {"scan.1.bmp", true},     {".bmp", true},           {"photo.jpg", false},  {"photo", false},
      {"photo.bmp.jpg", false}, {"photo.bmpx", false},    {"a.bmp/photo", false}, {"dir.bmp/", false},
      {"bmp", false},           {"photo.mp", false},
  };
  for (const auto& [path, bmp] : cases) EXPECT_EQ(HasBmpExtension(path), bmp) << path;
}

TEST(BmpFile, RoundTripsAndLaysOutRowsBottomUpPadded) {
  TempDir dir;
  for (const PixelFormat format : {PixelFormat::Bgr24, PixelFormat::Indexed8}) {
    Bitmap bitmap = Pattern(5, 3, format);
    if (format == PixelFormat::Indexed8) {
      LogicalPalette palette = MakeGrayPalette();
      // One entry with three different values makes the order of the stored colours visible, which
      // a gray palette would hide.
      palette.entries[7] = PaletteEntry{1, 2, 3, 0};
      bitmap.SetPalette(palette);
    }
    const std::string path = dir / "picture.BMP";
    SavePicture(path, bitmap);
    EXPECT_EQ(LoadPicture(path), bitmap);

    const Bytes file = test::ReadFile(path);
    const std::size_t bpp = bitmap.BytesPerPixel();
    // Rounds up to a multiple of 4: 15 bytes become 16 in colour, and 5 become 8 with a palette.
    const std::size_t stride = (5 * bpp + 3) / 4 * 4;
    // The headers take 14 + 40 bytes, and a palette adds 256 entries of 4 bytes, giving 1078. The
    // file stores that as 54 and 4, low byte first.
    const std::size_t offset = format == PixelFormat::Indexed8 ? 54 + 1024 : 54;
    ASSERT_EQ(file.size(), offset + 3 * stride);
    EXPECT_EQ(file[10], offset % 256);
    EXPECT_EQ(file[11], offset / 256);
    EXPECT_EQ(file[28], 8 * bpp);  // bits per pixel
    EXPECT_EQ(file[22], 3);        // positive height: bottom-up
    if (format == PixelFormat::Indexed8) {
      // Stored as blue, green, red, 0, the reverse of the order in PaletteEntry.
      EXPECT_EQ(Bytes(&file[54 + 4 * 7], &file[54 + 4 * 8]), Bytes({3, 2, 1, 0}));
      EXPECT_EQ(Bytes(&file[54 + 4 * 9], &file[54 + 4 * 10]), Bytes({9, 9, 9, 0}));
    }
    // The last picture row comes first in the file, and its padding must be zeros.
    Bytes bottom(bitmap.Row(2), bitmap.Row(2) + 5 * bpp);
    bottom.resize(stride, 0);
    EXPECT_EQ(Bytes(&file[offset], &file[offset + stride]), bottom);
  }
}

TEST(JpegFile, WritesWithTheLibrarysSettingsAndReadsWithTheFloatTransform) {
  TempDir dir;
  const Bitmap bitmap = Gradient(40, 24);
  SavePicture(dir / "picture.jpg", bitmap);
  // The bitmap holds blue first while the encoder is given RGB, so each pixel is turned round.
  Bytes rgb;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      rgb.insert(rgb.end(), {bitmap.Row(y)[3 * x + 2], bitmap.Row(y)[3 * x + 1], bitmap.Row(y)[3 * x]});
  // Comparing whole files catches any change of encoder setting, even one that hardly alters the
  // pixels.
  EXPECT_EQ(test::ReadFile(dir / "picture.jpg"), test::EncodeJpeg(rgb, 40, 24, 3, JCS_RGB));
  const Bitmap back = LoadPicture(dir / "picture.jpg");
  ASSERT_EQ(back.Format(), PixelFormat::Bgr24);
  EXPECT_LE(LargestDifference(back, bitmap), 6);

  // The example differs between the float and the default transform, so
  // this tells them apart.
  const Bytes example = test::ReadFile(kExample);
  const Bytes expected = test::DecodeJpegRgb(example, JDCT_FLOAT);
  // If both transforms gave the same pixels, the comparison below would pass with either one, so
  // the sample must keep this property when it is replaced.
  ASSERT_NE(expected, test::DecodeJpegRgb(example, JDCT_ISLOW));
  const Bitmap decoded = LoadPicture(kExample);
  ASSERT_EQ(decoded.Width(), 500);
  Bytes got;
  for (int y = 0; y < decoded.Height(); ++y)
    for (int x = 0; x < decoded.Width(); ++x)
      got.insert(got.end(), {decoded.Row(y)[3 * x + 2], decoded.Row(y)[3 * x + 1], decoded.Row(y)[3 * x]});
  EXPECT_EQ(got, expected);
}

TEST(JpegFile, EightBitPicturesAreWrittenThroughTheirPaletteAsColour) {
  TempDir dir;
  Bitmap gray(32, 32, PixelFormat::Indexed8);
  // The edge lies at row 16, and the checks look at rows 0 and 31, far from the blur that JPEG
  // leaves around it.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) gray.Row(y)[x] = y < 16 ? 200 : 100;
  LogicalPalette palette = MakeGrayPalette();
  // Index 200 would be light gray by its own value; only a writer that goes through the palette
  // makes it red.
  palette.entries[200] = PaletteEntry{250, 0, 0, 0};  // the top half red
  gray.SetPalette(palette);
  SavePicture(dir / "gray.jpeg", gray);
  const Bitmap back = LoadPicture(dir / "gray.jpeg");
  ASSERT_EQ(back.Format(), PixelFormat::Bgr24);
  EXPECT_NEAR(back.Row(31)[0], 100, 2);
  EXPECT_NEAR(back.Row(31)[2], 100, 2);
  EXPECT_GT(back.Row(0)[2], back.Row(0)[0] + 50);  // red above blue
}

TEST(JpegFile, GrayGivesEightBitAndInksGiveColour) {
  TempDir dir;
  const Bytes grayJpeg = test::EncodeJpeg(Bytes(8 * 8, 77), 8, 8, 1, JCS_GRAYSCALE);
  test::WriteFile(dir / "gray.jpg", grayJpeg);
  const Bitmap gray = LoadPicture(dir / "gray.jpg");
  ASSERT_EQ(gray.Format(), PixelFormat::Indexed8);
  EXPECT_EQ(gray.Palette(), MakeGrayPalette());
  EXPECT_EQ(gray.Row(3)[3], 77);

  // libjpeg marks CMYK files as Adobe's, whose inks are stored inverted:
  // 255 is no ink. No cyan, full magenta, no yellow, no black: magenta.
  Bytes inks;
  for (int i = 0; i < 64; ++i) inks.insert(inks.end(), {255, 0, 255, 255});
  test::WriteFile(dir / "inks.jpg", test::EncodeJpeg(inks, 8, 8, 4, JCS_CMYK));
  const Bitmap colour = LoadPicture(dir / "inks.jpg");
  ASSERT_EQ(colour.Format(), PixelFormat::Bgr24);
  // Bytes 12 to 14 are the pixel at x = 4, inside the picture.
  EXPECT_NEAR(colour.Row(4)[12], 255, 2);  // blue
  EXPECT_NEAR(colour.Row(4)[13], 0, 2);    // green
  EXPECT_NEAR(colour.Row(4)[14], 255, 2);  // red
}

TEST(LoadPicture, ChoosesTheReaderByContentThenByName) {
  TempDir dir;
  const Bitmap bitmap = Pattern(3, 2, PixelFormat::Bgr24);
  SavePicture(dir / "real.bmp", bitmap);
  // The content is still BMP, so reading it back unchanged shows that the name did not decide.
  std::filesystem::rename(dir / "real.bmp", dir / "named.jpg");
  EXPECT_EQ(LoadPicture(dir / "named.jpg"), bitmap);
  std::filesystem::copy_file(kExample, dir / "named.bmp");
  EXPECT_EQ(LoadPicture(dir / "named.bmp").Width(), 500);

  // Matches no signature, so the name has to decide: a BMP extension in any case gives the BMP
  // error, while ".jpg" and no extension both end in the JPEG reader. The empty files follow the
  // same rule.
  const Bytes junk(100, 'x');
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"junk.BMP", junk, "Bitmap image is not valid"},
      {"empty.bmp", {}, "Bitmap image is not valid"},
      {"junk.jpg", junk, JpegError(JERR_NO_SOI)},
      {"junk", junk, JpegError(JERR_NO_SOI)},
      {"empty.jpg", {}, JpegError(JERR_INPUT_EMPTY)},
  };
  for (const auto& c : cases) {
    test::WriteFile(dir / c.name, c.bytes);
    EXPECT_EQ(ErrorOf([&] { LoadPicture(dir / c.name); }), c.message) << c.name;
  }
  EXPECT_EQ(ErrorOf([&] { LoadPicture(dir / "missing.jpg"); }), "Cannot open file " + dir / "missing.jpg");
  EXPECT_EQ(ErrorOf([&] { LoadPicture(dir / ""); }), "Cannot open file " + dir / "");
}

TEST(JpegReader, DamagedFilesGiveLibjpegsError) {
  const Bytes example = test::ReadFile(kExample);
  const auto cut = [&](std::size_t length) { return Bytes(example.begin(), example.begin() + length); };
  // Overwrites bytes in place and keeps the length, so later offsets stay valid.
  const auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes out = example;
    std::copy(bytes.begin(), bytes.end(), out.begin() + at);
    return out;
  };
  // Where the frame header's height lies: after FF C0, length and precision.
  const std::uint8_t frameMarker[] = {0xFF, 0xC0};
  // From here, 2 bytes of marker, 2 of length and 1 of precision precede the height, so the height
  // is at sof + 5 and the width at sof + 7.
  const std::size_t sof = std::search(example.begin(), example.end(), std::begin(frameMarker), std::end(frameMarker)) -
                          example.begin();
  // A search without a match gives the size of the file, and the offsets below would then run past
  // its end.
  ASSERT_LT(sof, example.size());
  Bytes zeros{0xFF, 0xD8, 0xFF};
  zeros.resize(1000, 0);

  // In turn: cut inside the markers, cut before the frame is complete, cut between the two bytes
  // of the height, a height of 0, and a start marker followed by zeros. Only the form of the
  // message is checked here.
  for (const Bytes& bytes : {cut(3), cut(100), cut(sof + 6), patched(sof + 5, {0, 0}), zeros}) {
    EXPECT_TRUE(IsJpegError(ErrorOf([&] { ReadJpeg(MemorySource(bytes)); })));
  }
  // Cut in the middle of the picture data: libjpeg only warns, and would
  // give the rest gray.
  EXPECT_EQ(ErrorOf([&] { ReadJpeg(MemorySource(cut(example.size() / 2))); }), JpegError(JWRN_JPEG_EOF));

  // 0xEA60 is 60000, written as both height and width. That makes 3.6 thousand million pixels,
  // over the limit.
  EXPECT_EQ(ErrorOf([&] { ReadJpeg(MemorySource(patched(sof + 5, {0xEA, 0x60, 0xEA, 0x60}))); }),
            "Picture is too large: 60000 x 60000 pixels, the limit is 1073741824 pixels");
}

TEST(SavePicture, RefusesWithoutCreatingOrDestroyingFiles) {
  TempDir dir;
  const Bitmap bitmap = Pattern(4, 4, PixelFormat::Bgr24);
  EXPECT_EQ(ErrorOf([&] { SavePicture(dir / "empty.bmp", Bitmap()); }),
            "Cannot save an empty picture to " + dir / "empty.bmp");
  EXPECT_EQ(ErrorOf([&] { SavePicture(dir / "empty.jpg", Bitmap()); }),
            "Cannot save an empty picture to " + dir / "empty.jpg");
  EXPECT_EQ(ErrorOf([&] { SavePicture(dir / "no/such/folder.bmp", bitmap); }),
            "Cannot create file " + dir / "no/such/folder.bmp");
  EXPECT_EQ(ErrorOf([] { SavePicture("", Bitmap(1, 1, PixelFormat::Bgr24)); }), "Cannot create file ");

  // A failure after the temporary file was written: the target is a folder,
  // or libjpeg refuses the size.
  std::filesystem::create_directory(dir / "folder.bmp");
  EXPECT_EQ(ErrorOf([&] { SavePicture(dir / "folder.bmp", bitmap); }), "Cannot create file " + dir / "folder.bmp");
  test::WriteFile(dir / "old.jpg", {1, 2, 3});
  // libjpeg accepts at most 65500 pixels a side, so a width of 70000 fails however small the
  // picture is.
  EXPECT_EQ(ErrorOf([&] { SavePicture(dir / "old.jpg", Bitmap(70000, 1, PixelFormat::Bgr24)); }),
            JpegError(JERR_IMAGE_TOO_BIG));
  EXPECT_EQ(test::ReadFile(dir / "old.jpg"), Bytes({1, 2, 3}));
  // The full list of names also proves that no temporary file remains.
  EXPECT_EQ(dir.Names(), std::vector<std::string>({"folder.bmp", "old.jpg"}));
}

// A write the system refuses (here the file-size limit, standing in for a
// full disk) says why, in every format, and keeps the old file.
TEST(SavePicture, FailedWriteGivesTheSystemsReason) {
  TempDir dir;
  // Noise hardly compresses, so the output goes over the 4096 bytes allowed in the compressed
  // formats as well as in BMP.
  const Bitmap bitmap = test::Noise(300, 300, 1);
  std::vector<std::string> errors;
  // The old files are made before the limit applies, so their writing cannot fail because of it.
  for (const char* name : {"big.bmp", "big.png", "big.jpg"}) test::WriteFile(dir / name, {1, 2, 3});
  test::WithFileSizeLimit(4096, [&] {
    for (const char* name : {"big.bmp", "big.png", "big.jpg"})
      errors.push_back(ErrorOf([&] { SavePicture(dir / name, bitmap); }));
  });
  // Goes by the errors collected above, in the order of the names there.
  for (std::size_t i = 0; i < errors.size(); ++i) {
    const std::string name = std::vector<std::string>{"big.bmp", "big.png", "big.jpg"}[i];
    EXPECT_EQ(errors[i], "Cannot write file " + dir / name + ": File too large");
    EXPECT_EQ(test::ReadFile(dir / name), Bytes({1, 2, 3}));
  }
  // The names come sorted, so "big.jpg" stands before "big.png", unlike in the lists above.
  EXPECT_EQ(dir.Names(), std::vector<std::string>({"big.bmp", "big.jpg", "big.png"}));
}

TEST(SavePicture, ReplacesTheFileKeepingItsModeAndLinks) {
  TempDir dir;
  const Bitmap bitmap = Pattern(4, 4, PixelFormat::Bgr24);
  test::WriteFile(dir / "old.bmp", {1, 2, 3});
  ::chmod((dir / "old.bmp").c_str(), 0640);
  // The target is relative, so it is looked up in the folder of the link.
  std::filesystem::create_symlink("old.bmp", dir / "link.bmp");
  // Saving goes through the link: the file behind it must change, while the link itself stays a
  // link and is not replaced by a regular file.
  SavePicture(dir / "link.bmp", bitmap);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bmp"));
  EXPECT_EQ(LoadPicture(dir / "old.bmp"), bitmap);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "old.bmp").c_str(), &info), 0);
  // The mask removes the file type and leaves the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>({"link.bmp", "old.bmp"}));
}

}  // namespace
}  // namespace sd
