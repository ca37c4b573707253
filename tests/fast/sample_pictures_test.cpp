// Every engine against the straightforward one on every sample picture and
// on every colour there is (slow: the straightforward engine takes about a
// minute for all).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "analysis/whole_picture.h"
#include "picture/picture_file.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "shadow/shadow_mask.h"
#include "tests/fast/test_pictures.h"
#include "tests/support/engines.h"
#include "tests/support/sha256.h"

namespace sd {
namespace {

// The results of the reference on each sample picture as they were checked:
// a change made alike in the reference and the fast path changes them.
struct Digests {
  // The table entries and the digests computed in the test both fill these members by position.
  // All four are strings, so a changed order would still compile and compare the wrong planes.
  std::string ratio, marks, mask, detection;  // SHA-256 of the planes' bytes, row 0 first
};
// Keyed by bare file name, without the directory. The map is built on the first call and the same
// object is returned after that, so an iterator from one call can be compared with end() from
// another.
const std::map<std::string, Digests>& PinnedDigests() {
  static const std::map<std::string, Digests> digests = {
      {"aerial_ee_20cm_blocks_1000x1000.jpg",
       {"4f00694e60c875e1b04167deb11b6809d705c7b3040dd7daa231554e611937a6",
        "4ef9596c664a18700cfd9bc0f7274ab35dcd69a7b65e61b239e1e7fab658c6cc",
        "7cdce777df74bdd7bee342fc2c67878712959103a670326763fc13bb4ef2ab9f",
        "a25e9919bc9232dad0dc710416c79986136b042ab7f0f0435872422a64035e97"}},
      {"aerial_ee_20cm_strip_2000x4000.jpg",
       {"036c27a7745e0dfcc5ea8504416bf5e49764b39af09b9084fe114c5ef210a8be",
        "6a5970eb1d7b6b186f650b7f29ac88a155033704941310fa3d4103fb9866cbf1",
        "9b8727dfedbad8b69b0799c7d87bed76bf5905d3b69fa8db26ddd66624b4705a",
        "500f717349ba439e4e2d0796d9f89b38519fd6491a5e081711adaf95ddd5e365"}},
      {"aerial_ee_40cm_school_500x500.jpg",
       {"29cf4691fde85ff91816700bf35a74eaff1349449582e3abbc16f71085e45105",
        "8d4f6e6221ffa226cfce3da480914d786311797e683badc0ce83c1f493f83e93",
        "3004d31ba69d2032f6cc116692826019ce84d714e827f19e680cd6dc59046c93",
        "d4d34b2271a048f193b24ec9e555bd0322627b2ec1b95e9ac7d71fad8f96acbc"}},
      {"building_868x600.jpg",
       {"a90639c470b6d4e37aa8835301a7a2079b973c847816e18fbed8f2c050ed84a9",
        "b0851ab945a2551c935384a4b31ee7a9e4dc19785ca49d592918837f25785ff7",
        "12d296556e0ed7837e780bcaec872db49d47718ed5fb0fb7cec159d54bbbeaaf",
        "6bd3249c1a6ddb3986855ce1c3cc5ab041077f8b812a8a1075fc50ecb1fbc2a5"}},
      {"china_pagoda_640x427.bmp",
       {"d63f6d330d7f4b5346aab5bcbb1b2ac5411c1f36d409c5c9114130d1157af666",
        "4f3446f0d94dff7504b4a314a7a9bb9e46fd98e050c56af2db73343c129e32ef",
        "2d6e9c5168941b96e979bf3eb2e015d09a68e03d13e402b4cf47a33c71557f75",
        "7f77b15df95c102e6e322d5a60dc95e81aee609f7b6210124bd292e986b8a28b"}},
      {"fig_bowl_2572x1740.jpg",
       {"fe2076cfb014a134d33a0e01656559da9358c5944100151853c962a7d06e5050",
        "63f60a54367cd586bef04b4d07b508e338080e6cb89a3bc992be42a982317a9f",
        "05aac0ffaabd09b3b5181488a54c094b716138c706224d6ec0074da6e8e9f782",
        "444442a1f996e28535ab6738c452fcdd4ebf4160e9da142244eaaaaf2af51a7e"}},
      {"fig_bowl_643x435.bmp",
       {"780ea061cfbd40f7d4583ea13c9be0f7304c2d831dad1246f371cf0ec3df03eb",
        "73d4ee40105252d57a01a010bd3b70b6da5cf2b1ff387870151f2e64d6e37825",
        "fdb1c581b72ae3685af7a8b24314b9aa05b056b1f877446e0f74e27722162f2a",
        "9c097ee7edadca2eb183e12ee407ac3b0933e0559e8edfba2dec0ed9265b8e25"}},
      {"no_parking_barrier_1280x960.jpg",
       {"51ba3b0392487ea497871f42987ad1985e8087ede8262d737704b6160d6b3cb3",
        "efefebf2c7a6c13bd51f4efdef9d3b50b5af626d8c89db350a5373b674f7e339",
        "c7e6cf5a20d940f9c8890361e1b792b2475a3325af7001877b044e42e44d30e0",
        "eb54e5682e51b0ee3bfe77dd02f24d35c13a6a05cb490fc418481ab25d928a27"}},
  };
  return digests;
}

// For each picture the straightforward engine runs once. Its results are first held against the
// pinned digests, then serve in memory as the expected planes for every fast engine.
TEST(FastSamplePictures, EveryPictureGivesTheReferenceBytes) {
  // Iterating over a directory that does not exist would throw, so the test stops here with the
  // path in its message.
  ASSERT_TRUE(std::filesystem::is_directory(SD_DATA_DIR)) << "no sample pictures in " << SD_DATA_DIR;
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SD_DATA_DIR)) {
    const std::string ext = entry.path().extension().string();
    // The comparison is case-sensitive: a file ending in .JPG is passed over and not counted.
    if (ext != ".jpg" && ext != ".bmp") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const Bitmap picture = LoadPicture(entry.path().string());
    const RatioResult expectedRatio = RatioImage(picture, {.engine = Engine::kStraightforward});
    const DetectionResult expected =
        DetectShadows(picture, expectedRatio.ratio, expectedRatio.colour, {.engine = Engine::kStraightforward});
    // The mask is derived from the marks alone, so the engines below are compared on marks and
    // need no mask of their own.
    const Digests found{test::Sha256Of(expectedRatio.ratio), test::Sha256Of(expected.marks),
                        test::Sha256Of(ShadowMask(expected.marks)), test::Sha256Of(expected.detection)};
    const auto pinned = PinnedDigests().find(name);
    if (pinned == PinnedDigests().end()) {
      // The message is laid out as an entry of the table above, ready to be added there. The
      // picture is then left out of both the engine comparison and the count.
      ADD_FAILURE() << "no digests for " << name << ": {\"" << name << "\", {\"" << found.ratio << "\", \""
                    << found.marks << "\", \"" << found.mask << "\", \"" << found.detection << "\"}},";
      continue;
    }
    // These checks do not stop the test, so all four outcomes are reported. The detection takes
    // the ratio image as input, so a changed ratio digest can bring the other three with it.
    EXPECT_EQ(found.ratio, pinned->second.ratio);
    EXPECT_EQ(found.marks, pinned->second.marks);
    EXPECT_EQ(found.mask, pinned->second.mask);
    EXPECT_EQ(found.detection, pinned->second.detection);

    for (const Engine engine : test::FastEngines()) {
      SCOPED_TRACE(EngineName(engine));
      // One call yields ratio image and detection together, where the reference took two separate
      // calls.
      const PictureAnalysis result = AnalysePicture(picture, {}, test::On(engine, 0));
      // A wrong ratio image ends the whole test, later engines and pictures included, since the
      // detection built on it would say little.
      ASSERT_TRUE(result.ratio == expectedRatio.ratio);
      EXPECT_TRUE(result.detection.marks == expected.marks);
      EXPECT_TRUE(result.detection.detection == expected.detection);
    }
    ++pictures;
  }
  // File names are unique within the directory and only pinned ones are counted, so a smaller
  // count means that a picture in the table is missing from the directory.
  EXPECT_EQ(pictures, static_cast<int>(PinnedDigests().size()));
}

// All 2^24 colours, one per pixel of a 4096 x 4096 picture: the colour
// transform in double precision must pick the reference's bins and mapped
// values for each.
TEST(FastSamplePictures, EveryColourMapsAsInTheReference) {
  Bitmap picture(4096, 4096, PixelFormat::Bgr24);
  for (int y = 0; y < 4096; ++y) {
    std::uint8_t* row = picture.Row(y);
    for (int x = 0; x < 4096; ++x) {
      // Runs from 0 to 16777215, which fits an int, and takes each value once. For y = 1, x = 2 it
      // is 4098, or 0x1002: blue 2, green 16, red 0.
      const int colour = y * 4096 + x;
      // The casts keep the low eight bits, so each byte of the number becomes one channel, in the
      // blue, green, red order of Bgr24.
      row[3 * x] = static_cast<std::uint8_t>(colour);
      row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
  }
  const ColourPlanes colour = SplitColour(picture);
  // The threshold comes from the histogram of this very picture, so it has to be found before the
  // ratios can be mapped.
  const float threshold = RatioThreshold(HistogramOfRatios(colour), std::int64_t{4096} * 4096);
  const BytePlane expected = MapRatios(colour, threshold);
  for (const Engine engine : test::FastEngines()) {
    SCOPED_TRACE(EngineName(engine));
    // The fast side is handed only the picture and no threshold. One differing pixel among the
    // 2^24 makes the planes unequal.
    EXPECT_TRUE(testing_fast::MappedRatiosOf(picture, test::On(engine, 0)) == expected);
  }
}

}  // namespace
}  // namespace sd
