// The files beside a picture that place it on the earth: a world file that
// cannot place the pixels is refused by name, a .prj only describes a CRS,
// never makes the program fetch a URL or read another file; GDAL's .aux.xml
// carries the CRS both ways, and GDAL's mask file marks pixels without data.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "geo/geo_picture.h"
#include "geo/gdal_georeference.h"
#include "geo/gdal_session.h"
#include "geo/geo_writer.h"
#include "geo/georeference.h"
#include "geo/row_sources.h"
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

// The CRS of EPSG:3301 as WKT of the given export options.
std::string EstonianWkt(std::vector<const char*> options) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.importFromEPSG(3301), OGRERR_NONE);
  options.push_back(nullptr);
  char* text = nullptr;
  EXPECT_EQ(srs.exportToWkt(&text, options.data()), OGRERR_NONE);
  const std::string wkt = text ? text : "";
  CPLFree(text);
  return wkt;
}

// What the CRS of a world file's picture is for each .prj: WKT in ESRI's
// dialect or the standard one, also after blank lines (as gdalsrsinfo
// writes it); nothing for a text that names a CRS elsewhere (a URL, a file,
// a code) or is no CRS.
TEST(PrjFile, OnlyItsWktTextIsTheCrs) {
  TempDir dir;
  ListeningPort port;
  WriteText(dir / "tile.jgw", kWorldFile);
  const std::string esri = EstonianWkt({"FORMAT=WKT1_ESRI"});
  const std::string estonian = geo::CrsWkt(esri);
  ASSERT_NE(estonian, "");
  OGRSpatialReference srs;
  ASSERT_EQ(srs.importFromWkt(estonian.c_str()), OGRERR_NONE);
  char* text = nullptr;
  const char* const wkt2[] = {"FORMAT=WKT2_2019", nullptr};
  ASSERT_EQ(srs.exportToWkt(&text, wkt2), OGRERR_NONE);
  const std::string standard = text;
  CPLFree(text);
  // gdalsrsinfo -o wkt_esri: a blank line, the WKT on many lines, two blank lines.
  const std::string gdalsrsinfo = "\n" + EstonianWkt({"FORMAT=WKT1_ESRI", "MULTILINE=YES"}) + "\n\n\n";
  // A file of WKT that a .prj naming it must not bring in.
  WriteText(dir / "elsewhere.wkt", geo::CrsWkt("EPSG:4326"));

  const struct {
    std::string prj;
    bool read;
  } cases[] = {
      {esri, true},
      {"\n\r\n  " + esri + "\n", true},
      {"\xEF\xBB\xBF" + esri, true},
      {gdalsrsinfo, true},
      {"\n" + standard, true},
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

// Whether a file was opened since the watch began (inotify: any process).
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0)
      throw std::runtime_error("cannot watch " + path);
  }
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool Opened() const {
    alignas(inotify_event) char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// A CRS text in a .prj or an .aux.xml that names a file for PROJ (a grid of
// a bound transformation, an init file) gives no CRS and opens nothing: PROJ
// reads such files itself, past GDAL's limits. The built-in null grid of a
// CRS as GDAL writes it in WKT1 is no file.
TEST(CrsText, NamingAFileOpensNothing) {
  TempDir dir;
  const std::string grid = dir / "shift.gsb";
  WriteText(grid, "NUM_OREC    11");
  WriteText(dir / "defs", "<1> +proj=longlat +ellps=GRS80 <>\n");
  WriteText(dir / "tile.jgw", kWorldFile);
  const std::string geographic =
      R"(GEOGCRS["etrs",DATUM["d",ELLIPSOID["GRS 1980",6378137,298.257222101]],CS[ellipsoidal,2],)"
      R"(AXIS["lat",north],AXIS["lon",east],ANGLEUNIT["degree",0.0174532925199433]])";
  const std::string bound = R"(BOUNDCRS[SOURCECRS[)" + geographic + R"(],TARGETCRS[)" + geographic +
                            R"(],ABRIDGEDTRANSFORMATION["t",METHOD["NTv2"],)"
                            R"(PARAMETERFILE["Latitude and longitude difference file",")" + grid + R"("]]])";
  const std::string webMercator =
      R"(PROJCS["merc",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
      R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Mercator_1SP"],)"
      R"(PARAMETER["central_meridian",0],PARAMETER["scale_factor",1],PARAMETER["false_easting",0],)"
      R"(PARAMETER["false_northing",0],UNIT["metre",1],EXTENSION["PROJ4","+proj=merc +a=6378137 +b=6378137 )"
      R"(+lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext +no_defs"]])";
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {bound, false},
      {"+proj=longlat +ellps=GRS80 +nadgrids=" + grid, false},
      {"+proj=longlat +ellps=GRS80 +nadgrids=@null,@" + grid, false},
      {"+init=" + dir / "defs:1", false},
      {"+proj=longlat +ellps=GRS80", true},
      {webMercator, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const OpenWatch gridOpened(grid), defsOpened(dir / "defs");
    EXPECT_EQ(geo::CrsWkt(c.text).empty(), !c.read);
    WriteText(dir / "tile.jpg.aux.xml",
              "<PAMDataset><SRS>" + c.text + "</SRS><GeoTransform>540000,0.4,0,6590000,0,-0.4</GeoTransform></PAMDataset>");
    const std::optional<geo::Georeference> pam = geo::ReadWorldFile(dir / "tile.jpg");
    std::filesystem::remove(dir / "tile.jpg.aux.xml");
    ASSERT_TRUE(pam);
    EXPECT_EQ(pam->crs.empty(), !c.read);
    if (c.text[0] != '+') {  // a .prj holds WKT only
      WriteText(dir / "tile.prj", c.text);
      const std::optional<geo::Georeference> prj = geo::ReadWorldFile(dir / "tile.jpg");
      ASSERT_TRUE(prj);
      EXPECT_EQ(prj->crs.empty(), !c.read);
    }
    EXPECT_FALSE(gridOpened.Opened());
    EXPECT_FALSE(defsOpened.Opened());
  }
}

// Whether two CRSs are the same, whatever their WKT dialect and the order
// of the data's axes.
bool SameCrs(const OGRSpatialReference& srs, const OGRSpatialReference& expected) {
  const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", "CRITERION=EQUIVALENT", nullptr};
  return srs.IsSame(&expected, options);
}
bool SameCrs(const std::string& wkt, const OGRSpatialReference& expected) {
  OGRSpatialReference srs;
  return srs.importFromWkt(wkt.c_str()) == OGRERR_NONE && SameCrs(srs, expected);
}

// A BMP, PNG or JPEG result has its CRS in the .aux.xml beside it, which
// GDAL (and so QGIS) reads with the world file; and so does this program.
TEST(AuxXmlFile, ResultsCarryTheirCrsWhereGdalReadsIt) {
  TempDir dir;
  const geo::Georeference grid = test::EstonianGrid();
  OGRSpatialReference estonian;
  ASSERT_EQ(estonian.importFromEPSG(3301), OGRERR_NONE);
  const struct {
    const char* name;
    const char* worldFile;
  } cases[] = {{"r.bmp", "r.bpw"}, {"r.png", "r.pgw"}, {"r.jpg", "r.jgw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir results;
    geo::SaveGeoPicture(results / c.name, test::Pattern(16, 8, PixelFormat::Bgr24), grid);
    std::vector<std::string> names{c.name, std::string(c.name) + ".aux.xml", c.worldFile};  // no .prj
    std::sort(names.begin(), names.end());
    EXPECT_EQ(results.Names(), names);
    geo::GdalErrors errors;
    GDALDatasetUniquePtr read(GDALDataset::Open((results / c.name).c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(read) << errors.Message("");
    ASSERT_NE(read->GetSpatialRef(), nullptr);
    EXPECT_TRUE(SameCrs(*read->GetSpatialRef(), estonian));
    std::array<double, 6> transform{};
    ASSERT_EQ(read->GetGeoTransform(transform.data()), CE_None);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(transform[i], (*grid.transform)[i], 1e-9) << i;
    const std::optional<geo::Georeference> again = geo::ReadWorldFile(results / c.name);
    ASSERT_TRUE(again);
    EXPECT_TRUE(SameCrs(again->crs, estonian));
  }
}

// GDAL's copy of a raster into PNG: the pixels, and the CRS and
// geotransform in the .aux.xml beside it, with no world file.
void WriteGdalPng(const std::string& path, const Bitmap& picture, const geo::Georeference& georeference) {
  geo::GdalErrors errors;
  GDALDatasetUniquePtr memory(GetGDALDriverManager()->GetDriverByName("MEM")->Create(
      "", picture.Width(), picture.Height(), 3, GDT_Byte, nullptr));
  ASSERT_TRUE(memory);
  int bandMap[] = {3, 2, 1};
  ASSERT_EQ(memory->RasterIO(GF_Write, 0, 0, picture.Width(), picture.Height(), const_cast<std::uint8_t*>(picture.Row(0)),
                             picture.Width(), picture.Height(), GDT_Byte, 3, bandMap, 3,
                             static_cast<GSpacing>(picture.RowBytes()), 1, nullptr),
            CE_None);
  geo::ApplyGeoreference(*memory, georeference);
  GDALDatasetUniquePtr png(GetGDALDriverManager()->GetDriverByName("PNG")->CreateCopy(
      path.c_str(), memory.get(), FALSE, nullptr, nullptr, nullptr));
  ASSERT_TRUE(png) << errors.Message("");
}

// An input's .aux.xml gives its CRS, and its geotransform where no world
// file does; a geotransform that cannot place the pixels is refused by name.
TEST(AuxXmlFile, InputsArePlacedByIt) {
  TempDir dir;
  const geo::Georeference grid = test::EstonianGrid();
  OGRSpatialReference estonian;
  ASSERT_EQ(estonian.importFromEPSG(3301), OGRERR_NONE);
  const Bitmap picture = test::Pattern(16, 8, PixelFormat::Bgr24);
  WriteGdalPng(dir / "tile.png", picture, grid);
  ASSERT_EQ(dir.Names(), (std::vector<std::string>{"tile.png", "tile.png.aux.xml"}));
  const geo::GeoPicture read = geo::LoadGeoPicture(dir / "tile.png");
  EXPECT_EQ(read.picture, LoadPicture(dir / "tile.png"));  // the project's decode still
  EXPECT_EQ(read.georeference.transform, grid.transform);
  EXPECT_TRUE(SameCrs(read.georeference.crs, estonian));
  EXPECT_EQ(geo::OpenRowSource(dir / "tile.png").georeference, read.georeference);

  // A world file places the picture, the .aux.xml still names the CRS.
  WriteText(dir / "tile.pgw", "0.25\n0\n0\n-0.25\n600000.125\n6500000.125\n");
  const geo::Georeference placed = geo::GeoreferenceOfFile(dir / "tile.png");
  EXPECT_EQ(placed.transform, (std::array<double, 6>{600000, 0.25, 0, 6500000.25, 0, -0.25}));
  EXPECT_TRUE(SameCrs(placed.crs, estonian));

  std::filesystem::remove(dir / "tile.pgw");
  WriteGdalPng(dir / "flat.png", picture, {std::array<double, 6>{540000, 0, 0, 6590000, 0, -0.4}, grid.crs, {}, ""});
  EXPECT_EQ(ErrorOf([&] { geo::LoadGeoPicture(dir / "flat.png"); }),
            "Cannot read file " + dir / "flat.png.aux.xml" + ": the GeoTransform's pixel size is zero");
}

// The mask beside a PNG or JPEG marks its pixels without data, whole and
// row by row; one of another size is refused by name.
TEST(SideMask, GdalsMaskFileMarksThePixelsWithoutData) {
  TempDir dir;
  const Bitmap picture = test::Pattern(20, 12, PixelFormat::Bgr24);
  ValidityPlane valid(20, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) valid[y][x] = x + y < 9 ? 0 : 255;  // a corner without data
  for (const char* name : {"tile.png", "tile.jpg"}) {
    SCOPED_TRACE(name);
    SavePicture(dir / name, picture);
    test::WriteGdalMask(dir / name, valid);
    ASSERT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".msk")));
    const geo::GeoPicture read = geo::LoadGeoPicture(dir / name);
    EXPECT_EQ(read.picture, LoadPicture(dir / name));
    EXPECT_TRUE(read.valid == valid);
    const geo::OpenedRows rows = geo::OpenRowSource(dir / name);
    ASSERT_TRUE(rows.rows->HasValidity());
    std::vector<std::uint8_t> bgr(20 * 3 * 5), flags(20 * 5);
    rows.rows->SkipRows(2);
    rows.rows->ReadRows(5, bgr.data(), flags.data());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(flags[y * 20 + x] != 0, valid[y + 2][x] != 0) << x << "," << y + 2;
  }
  // A mask that leaves every pixel valid is no mask.
  SavePicture(dir / "full.png", picture);
  ValidityPlane all(20, 12);
  std::fill_n(all.Data(), all.Size(), 255);
  test::WriteGdalMask(dir / "full.png", all);
  EXPECT_TRUE(geo::LoadGeoPicture(dir / "full.png").valid.Empty());

  SavePicture(dir / "small.png", test::Pattern(10, 12, PixelFormat::Bgr24));
  std::filesystem::copy_file(dir / "tile.png.msk", dir / "small.png.msk");
  EXPECT_EQ(ErrorOf([&] { geo::LoadGeoPicture(dir / "small.png"); }),
            "Cannot read file " + dir / "small.png.msk" + ": the mask is 20 x 12 pixels, its picture 10 x 12");
}

}  // namespace
}  // namespace sd
