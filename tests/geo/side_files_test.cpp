// The files beside a picture that place it on the earth: a world file that
// cannot place the pixels is refused by name, and a .prj only describes a
// CRS, never makes the program fetch a URL or read another file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "geo/geo_picture.h"
#include "geo/georeference.h"
#include "geo/world_file.h"
#include "picture/picture_file.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::ErrorOf;
using test::TempDir;

void WriteText(const std::string& path, const std::string& text) {
  test::WriteFile(path, test::Bytes(text.begin(), text.end()));
}

// A port on this machine that listens and never answers: whether anything
// connected to it shows afterwards.
class ListeningPort {
 public:
  ListeningPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool listening = socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                           ::listen(socket_, 4) == 0 &&
                           ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!listening) throw std::runtime_error("cannot listen on the loopback address");
    port_ = ntohs(address.sin_port);
  }
  ~ListeningPort() { ::close(socket_); }
  ListeningPort(const ListeningPort&) = delete;
  ListeningPort& operator=(const ListeningPort&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/crs.prj"; }
  bool Connected() const {
    pollfd waiting{socket_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
  }

 private:
  int socket_;
  int port_ = 0;
};

constexpr const char* kWorldFile = "0.4\n0\n0\n-0.4\n540000.2\n6589999.8\n";

TEST(WorldFile, UnusableOnesAreRefusedNamingTheFile) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"0\n0\n0\n-0.4\n540000\n6590000\n", "the world file's pixel size is zero"},
      {"0.4\n0\n0\n0\n540000\n6590000\n", "the world file's pixel size is zero"},
      {"0.4\n0\n0\nnan\n540000\n6590000\n", "line 4 of the world file, \"nan\", is not a finite number"},
      {"0.4\n0\n0\n-0.4\ninf\n6590000\n", "line 5 of the world file, \"inf\", is not a finite number"},
      {"1e-200\n0\n0\n-1e-200\n540000\n6590000\n",
       "the world file's pixel size of 1e-200 is out of range (1e-12 to 1e+12)"},
      {"1e300\n0\n0\n-1e300\n0\n0\n", "the world file's pixel size of 1e+300 is out of range (1e-12 to 1e+12)"},
      {"0.4\n0.4\n0.4\n0.4\n540000\n6590000\n",
       "the world file's transform is singular: the pixel's sides run along one line"},
      {"0.4\n0\n0\n-0.4\n1e300\n6590000\n", "the world file's pixel size of 0.4 is too small for its position 1e+300"},
      {"0.4\n0\n0\n-0.4\n540000 m\n6590000\n", "line 5 of the world file, \"540000 m\", is not a number"},
      {"0.4\n0\n\n-0.4\n540000\n6590000\n", "line 3 of the world file, \"\", is not a number"},
      {"0.4\n0\n0\n", "the world file has 3 lines instead of six"},
      {"", "the world file has 0 lines instead of six"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(dir / "tile.jgw", c.text);
    EXPECT_EQ(ErrorOf([&] { geo::ReadWorldFile(dir / "tile.jpg"); }),
              "Cannot read file " + dir / "tile.jgw" + ": " + c.reason);
  }

  // The picture's reading fails with it, rather than giving a picture that
  // lies nowhere (and polygons with no area).
  SavePicture(dir / "tile.jpg", test::Pattern(8, 8, PixelFormat::Bgr24));
  WriteText(dir / "tile.JGW", cases[0].text);
  std::filesystem::remove(dir / "tile.jgw");
  EXPECT_EQ(ErrorOf([&] { geo::LoadGeoPicture(dir / "tile.jpg"); }),
            "Cannot read file " + dir / "tile.JGW" + ": " + cases[0].reason);
}

TEST(WorldFile, ReadsTheCentreOfTheTopLeftPixelWhateverTheLayout) {
  TempDir dir;
  const std::array<double, 6> expected{540000, 0.4, 0, 6590000, 0, -0.4};
  for (const char* text : {kWorldFile, "+0.4\r\n0\r\n0\r\n-0.4\r\n  540000.2\r\n6589999.8  \r\n",
                           "0.4\n0\n0\n-0.4\n540000.2\n6589999.8\nextra lines are not read\n"}) {
    SCOPED_TRACE(text);
    WriteText(dir / "tile.wld", text);
    const std::optional<geo::Georeference> read = geo::ReadWorldFile(dir / "tile.jpg");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->transform);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR((*read->transform)[i], expected[i], 1e-9) << i;
  }
}

// What the CRS of a world file's picture is for each .prj: WKT in ESRI's
// dialect or the standard one, also after blank lines; nothing for a text
// that names a CRS elsewhere (a URL, a file, a code) or is no CRS.
TEST(PrjFile, OnlyItsWktTextIsTheCrs) {
  TempDir dir;
  ListeningPort port;
  geo::WriteWorldFile(dir / "tile.jpg", test::EstonianGrid());
  const test::Bytes written = test::ReadFile(dir / "tile.prj");
  const std::string esri(written.begin(), written.end());
  const std::string estonian = geo::CrsWkt(esri);
  ASSERT_NE(estonian, "");
  OGRSpatialReference srs;
  ASSERT_EQ(srs.importFromWkt(estonian.c_str()), OGRERR_NONE);
  char* text = nullptr;
  const char* const wkt2[] = {"FORMAT=WKT2_2019", nullptr};
  ASSERT_EQ(srs.exportToWkt(&text, wkt2), OGRERR_NONE);
  const std::string standard = text;
  CPLFree(text);
  // A file of WKT that a .prj naming it must not bring in.
  WriteText(dir / "elsewhere.wkt", geo::CrsWkt("EPSG:4326"));

  const struct {
    std::string prj;
    bool read;
  } cases[] = {
      {esri, true},
      {"\n\r\n  " + esri + "\n", true},
      {"\xEF\xBB\xBF" + esri, true},
      {standard, true},
      {port.Url(), false},
      {dir / "elsewhere.wkt", false},
      {"EPSG:3301", false},
      {"PROJCS[\"cut short\"", false},
      {"", false},
  };
  // Were a URL fetched, the test would wait for no answer only this long.
  CPLSetThreadLocalConfigOption("GDAL_HTTP_TIMEOUT", "2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prj);
    WriteText(dir / "tile.prj", c.prj);
    const std::optional<geo::Georeference> read = geo::ReadWorldFile(dir / "tile.jpg");
    ASSERT_TRUE(read);
    if (c.read) {
      OGRSpatialReference got;
      ASSERT_EQ(got.importFromWkt(read->crs.c_str()), OGRERR_NONE);
      OGRSpatialReference expected;
      ASSERT_EQ(expected.importFromWkt(estonian.c_str()), OGRERR_NONE);
      EXPECT_TRUE(got.IsSame(&expected)) << read->crs;
    } else {
      EXPECT_EQ(read->crs, "");
    }
  }
  // Nor does the reading of a CRS given as text take the same detours.
  EXPECT_EQ(geo::CrsWkt(port.Url()), "");
  EXPECT_EQ(geo::CrsWkt(dir / "elsewhere.wkt"), "");
  CPLSetThreadLocalConfigOption("GDAL_HTTP_TIMEOUT", nullptr);
  EXPECT_FALSE(port.Connected());
}

}  // namespace
}  // namespace sd
