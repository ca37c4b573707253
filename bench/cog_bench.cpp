// Writing a large shadow mask as a Cloud-Optimized GeoTIFF: the project's
// writer (tiles compressed on worker threads as rows arrive, the file
// assembled from them) against GDAL's COG driver copying a tiled staging
// GeoTIFF (the way the results were written before), and the two DEFLATE
// libraries on the mask's tiles.
//   sd_cog_bench WIDTH HEIGHT OUT.tif [ours|gdal|codecs]
// Run it under taskset to choose the cores.
#include <cpl_conv.h>
#include <gdal_priv.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "geo/gdal_session.h"
#include "geo/geotiff_rows_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rows of a mask of blobs (0 and 255) with ragged edges, as shadows have,
// and a collar without data.
void MaskRows(int width, int top, int count, std::vector<std::uint8_t>& mask, std::vector<std::uint8_t>& valid) {
  mask.resize(static_cast<std::size_t>(width) * count);
  valid.resize(mask.size());
  std::vector<float> across(width), diagonal(width + count);
  for (int x = 0; x < width; ++x) across[x] = static_cast<float>(std::sin(x * 0.013));
  for (int d = 0; d < width + count; ++d) diagonal[d] = static_cast<float>(std::sin((d + top) * 0.0071));
  for (int i = 0; i < count; ++i) {
    const int y = top + i;
    const float down = static_cast<float>(std::sin(y * 0.017));
    std::uint8_t* m = &mask[static_cast<std::size_t>(i) * width];
    std::uint8_t* v = &valid[static_cast<std::size_t>(i) * width];
    for (int x = 0; x < width; ++x) {
      const std::uint32_t hash =
          (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u);
      m[x] = across[x] + down + diagonal[x + i] + static_cast<float>((hash >> 8) % 1000) * 0.0004f > 1.3f ? 255 : 0;
      v[x] = x > width / 50 + (y % 97) && x < width - width / 40 ? 1 : 0;
    }
  }
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Hands the mask's rows to write(top, count, mask, valid) in bands of 256;
// returns the seconds spent making them, not writing them.
template <typename Write>
double WriteMaskRows(int width, int height, Write write) {
  constexpr int kBand = 256;
  std::vector<std::uint8_t> mask, valid;
  double making = 0;
  for (int y = 0; y < height; y += kBand) {
    const int count = std::min(kBand, height - y);
    const auto made = Clock::now();
    MaskRows(width, y, count, mask, valid);
    making += Seconds(made);
    write(y, count, mask, valid);
  }
  return making;
}

void Ours(int width, int height, const std::string& path) {
  const auto start = Clock::now();
  auto sink = sd::geo::CreateGeoTiffRowsWriter(path, width, height, sd::PixelFormat::Indexed8, {}, true,
                                               sd::geo::Overviews::kNearest, sd::geo::kCodesNoData);
  const double making = WriteMaskRows(width, height, [&](int, int count, auto& mask, auto& valid) {
    sink->WriteRows(count, mask.data(), valid.data());
  });
  const auto commit = Clock::now();
  sink->Commit();
  std::printf("ours: rows %.2f s (of which making them %.2f s), commit %.2f s, total %.2f s\n",
              Seconds(start) - Seconds(commit) - making, making, Seconds(commit), Seconds(start) - making);
}

// The former way: a tiled uncompressed staging GeoTIFF with an internal
// mask, then GDAL's COG driver with every core.
void Gdal(int width, int height, const std::string& path) {
  sd::geo::UseGdal();
  GDALSetCacheMax64(GIntBig{128} << 20);
  const auto start = Clock::now();
  const std::string staging = path + ".staging.tif";
  const char* const options[] = {"TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "BIGTIFF=IF_SAFER", nullptr};
  GDALDatasetUniquePtr dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
      staging.c_str(), width, height, 1, GDT_Byte, const_cast<char**>(options)));
  CPLSetConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES");
  dataset->CreateMaskBand(GMF_PER_DATASET);
  dataset->GetRasterBand(1)->SetNoDataValue(3);
  const double making = WriteMaskRows(width, height, [&](int y, int count, auto& mask, auto& valid) {
    for (std::size_t i = 0; i < mask.size(); ++i) {  // as the former writer gave them to GDAL
      if (!valid[i]) mask[i] = 3;
      valid[i] = valid[i] ? 255 : 0;
    }
    if (dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, y, width, count, mask.data(), width, count, GDT_Byte, 0, 0,
                                            nullptr) != CE_None ||
        dataset->GetRasterBand(1)->GetMaskBand()->RasterIO(GF_Write, 0, y, width, count, valid.data(), width, count,
                                                           GDT_Byte, 0, 0, nullptr) != CE_None)
      std::exit(1);
  });
  dataset->FlushCache(false);
  const auto commit = Clock::now();
  const char* const cog[] = {"COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", "NUM_THREADS=ALL_CPUS", "RESAMPLING=NEAREST",
                             nullptr};
  GDALDatasetUniquePtr(GetGDALDriverManager()->GetDriverByName("COG")->CreateCopy(
      path.c_str(), dataset.get(), FALSE, const_cast<char**>(cog), nullptr, nullptr));
  dataset.reset();
  std::filesystem::remove(staging);
  std::printf("gdal: rows %.2f s (of which making them %.2f s), commit %.2f s, total %.2f s\n",
              Seconds(start) - Seconds(commit) - making, making, Seconds(commit), Seconds(start) - making);
}

// DEFLATE level 6 of the mask's 512 x 512 tiles (the bytes, and the mask
// bits) by libdeflate and by zlib.
void Codecs(int width) {
  std::vector<std::uint8_t> mask, valid;
  MaskRows(width, 0, 512, mask, valid);
  std::vector<std::vector<std::uint8_t>> tiles;
  for (int left = 0; left + 512 <= width; left += 512) {
    std::vector<std::uint8_t> tile(512 * 512), bits(512 * 64, 0);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        tile[y * 512 + x] = mask[static_cast<std::size_t>(y) * width + left + x];
        if (valid[static_cast<std::size_t>(y) * width + left + x]) bits[y * 64 + x / 8] |= 0x80 >> (x % 8);
      }
    tiles.push_back(std::move(tile));
    tiles.push_back(std::move(bits));
  }
  std::vector<std::uint8_t> out(1 << 20);
  std::size_t raw = 0, ours = 0, theirs = 0;
  auto start = Clock::now();
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  for (const auto& t : tiles) ours += libdeflate_zlib_compress(compressor, t.data(), t.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  const double libdeflateSeconds = Seconds(start);
  start = Clock::now();
  for (const auto& t : tiles) {
    uLongf size = out.size();
    compress2(out.data(), &size, t.data(), t.size(), 6);
    theirs += size;
    raw += t.size();
  }
  const double zlibSeconds = Seconds(start);
  std::printf("%zu tiles, %zu bytes: libdeflate %.3f s, %zu bytes; zlib %.3f s, %zu bytes\n", tiles.size(), raw,
              libdeflateSeconds, ours, zlibSeconds, theirs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: sd_cog_bench WIDTH HEIGHT OUT.tif [ours|gdal|codecs]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  const std::string mode = argc > 4 ? argv[4] : "ours";
  std::printf("%d x %d on %d cores\n", width, height, sd::UsableCores());
  if (mode == "codecs") {
    Codecs(width);
    return 0;
  }
  if (mode == "gdal")
    Gdal(width, height, argv[3]);
  else
    Ours(width, height, argv[3]);
  std::printf("file: %.1f MB\n", std::filesystem::file_size(argv[3]) / 1e6);
}
