/*
 * Joins the pieces of a picture into one file, copying their compressed tiles unchanged.
 * CogAssembler::Write checks that the pieces follow one another over the whole height, then an
 * Assembly finds a place for every tile and writes the header and the tiles. Tile rows that no
 * piece supplies are built from raw rows, compressed by the TileCompressor and put in a staging
 * file, which then counts as one more source after the pieces. GatherTiles must run before
 * WriteFile, because the header needs the size of every tile.
 */
#include "geo/cog_assembler.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "core/error.h"
#include "geo/cog_layout.h"
#include "geo/file_ranges.h"
#include "geo/geotiff_tags.h"
#include "geo/level_reduction.h"
#include "geo/tile_compressor.h"
#include "picture/atomic_file.h"

namespace sd::geo {
namespace {

// A tile of the file: in which source (a piece, or the assembly's own
// staging file after the pieces) and where.
struct TileAt {
  std::size_t source = 0;
  StoredTile stored;
  bool known = false;
};

// The state of one Write. It refers to the caller's path and pieces without copying them, so both
// must outlive it, and it relies on the caller having checked the pieces' shapes and order.
class Assembly {
 public:
  Assembly(const std::string& path, const std::vector<CogPieceSource>& pieces, int workers)
      : path_(path),
        pieces_(pieces),
        shape_(pieces.at(0).description.shape),
        levels_(CogLevels(shape_.width, shape_.height)),
        tiles_(levels_.size()),
        compressor_(workers) {
    // ranges_[p][k] is the half-open span of rows of level k that piece p determines; RowOf
    // searches these spans.
    for (const CogPieceSource& piece : pieces_)
      ranges_.push_back(PieceLevelRows(shape_, piece.description.top, piece.description.bottom));
    for (std::size_t k = 0; k < levels_.size(); ++k)
      tiles_[k].resize(static_cast<std::size_t>(levels_[k].TilesAcross()) * levels_[k].TileRows());
  }

  // Every tile: the pieces', and those made here.
  void GatherTiles() {
    for (std::size_t p = 0; p < pieces_.size(); ++p)
      for (const PieceTileRow& row : pieces_[p].description.tileRows) {
        const CogLevel& level = levels_[row.level];
        if (row.tileRow < 0 || row.tileRow >= level.TileRows() ||
            row.tiles.size() != static_cast<std::size_t>(level.TilesAcross()))
          NotOnePicture();
        for (std::size_t c = 0; c < row.tiles.size(); ++c)
          tiles_[row.level][row.tileRow * level.TilesAcross() + c] = {p, row.tiles[c], true};
      }
    // Pieces supply whole tile rows, so the first tile of a row shows whether the row is still to
    // be made.
    for (std::size_t k = 0; k < levels_.size(); ++k)
      for (int t = 0; t < levels_[k].TileRows(); ++t)
        if (!tiles_[k][static_cast<std::size_t>(t) * levels_[k].TilesAcross()].known) MakeTileRow(k, t);
    while (compressor_.Pending() > 0) TakeOldest();
    // MakeTileRow only submits a row, and its tiles become known in TakeOldest, so this check has
    // to follow the emptying of the queue.
    for (const auto& level : tiles_)
      for (const TileAt& tile : level)
        if (!tile.known) NotOnePicture();
  }

  // The file: the header, then the tiles copied, the smallest level's first.
  void WriteFile(const GeoTiffTags& tags, std::uint64_t classicBytes) {
    std::vector<std::vector<StoredTile>> sizes(levels_.size());
    for (std::size_t k = 0; k < levels_.size(); ++k)
      for (const TileAt& tile : tiles_[k]) sizes[k].push_back(tile.stored);
    const std::string header = CogHeader(shape_, sizes, tags, classicBytes);
    AtomicPath target(path_);
    OpenFile out = OpenFile::ForWriting(target.Temporary(), path_);
    WriteAt(out.Fd(), 0, header.data(), header.size(), path_);
    std::uint64_t at = header.size();
    // Runs of tiles stored one after another in one source go in one copy.
    std::optional<std::pair<std::size_t, std::uint64_t>> run;  // source, offset
    std::uint64_t runBytes = 0;
    const auto flush = [&] {
      if (!run) return;
      const auto [source, from] = *run;
      CopyRange(FdOf(source), from, out.Fd(), at, runBytes, NameOf(source), path_);
      at += runBytes;
      run.reset();
      runBytes = 0;
    };
    // CogHeader gives out offsets in this same order, last level first and tiles by row within it.
    // Changing one order without the other would make the header point at the wrong tiles.
    for (std::size_t k = levels_.size(); k-- > 0;)
      for (const TileAt& tile : tiles_[k]) {
        // A run grows while the next tile starts exactly where the run ends. Tiles of 100 and 50
        // stored bytes at 1000 and 1100 of one source go in one copy of 150 bytes; a next tile at
        // 1160 starts a new run.
        if (run && (run->first != tile.source || run->second + runBytes != tile.stored.offset)) flush();
        if (!run) run = std::pair{tile.source, tile.stored.offset};
        runBytes += tile.stored.StoredBytes(shape_.masked);
      }
    // The last run has no tile after it to end it.
    flush();
    // Commit comes last, so an exception anywhere before it leaves the temporary file uncommitted.
    out.Close(path_);
    target.Commit();
  }

 private:
  [[noreturn]] void NotOnePicture() const {
    throw Error("Cannot write file " + path_ + ": the pieces do not make one picture");
  }
  // The number pieces_.size() stands for the staging file, which exists by the time a tile names
  // it, since TakeOldest creates it before recording such tiles.
  int FdOf(std::size_t source) const { return source < pieces_.size() ? pieces_[source].fd : stagingFile_->Fd(); }
  std::string NameOf(std::size_t source) const {
    return source < pieces_.size() ? pieces_[source].path : stagingPath_->Path();
  }

  // One byte for each band of each pixel, then one mask byte a pixel: a masked row of 1000 pixels
  // in 3 bands takes 4000.
  std::size_t RowBytes(std::size_t k) const {
    return static_cast<std::size_t>(levels_[k].width) * (shape_.bands + (shape_.masked ? 1 : 0));
  }

  // Row `r` of level `k`, pixels then mask: kept raw by the piece that
  // determines it, or reduced here from the level below.
  const std::vector<std::uint8_t>& RowOf(std::size_t k, int r) {
    // Rows read from pieces share this buffer, so a returned reference may be overwritten by the
    // next call; callers copy what they need first.
    scratch_.resize(RowBytes(k));
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      if (r < ranges_[p][k].first || r >= ranges_[p][k].second) continue;
      for (const PieceRawRows& raw : pieces_[p].description.rawRows)
        if (raw.level == static_cast<int>(k) && r >= raw.first && r < raw.first + raw.count) {
          ReadAt(pieces_[p].fd, raw.offset + (r - raw.first) * RowBytes(k), scratch_.data(), scratch_.size(),
                 pieces_[p].path);
          return scratch_;
        }
      // A piece that determines the row but did not keep it raw leaves nothing to build it from.
      NotOnePicture();
    }
    // A reduced row can be wanted twice, for its own level's tile and for the level above, so it
    // is kept until the assembly ends.
    const auto known = reduced_.find({k, r});
    if (known != reduced_.end()) return known->second;
    // Level 0 has no level below it to reduce, which ends the recursion.
    if (k == 0) NotOnePicture();
    const std::size_t below = k - 1;
    const std::size_t pixels = static_cast<std::size_t>(levels_[below].width) * shape_.bands;
    // A copy, not a reference: fetching the lower row may overwrite scratch_.
    const std::vector<std::uint8_t> upper = RowOf(below, 2 * r);
    std::optional<std::vector<std::uint8_t>> lower;
    // Row r comes from rows 2r and 2r + 1 below. With 5 rows below, row 2 has only row 4, and
    // ReduceRows gets null for the other.
    if (2 * r + 1 < levels_[below].height) lower = RowOf(below, 2 * r + 1);
    std::vector<std::uint8_t> row(RowBytes(k));
    const auto view = [&](const std::vector<std::uint8_t>& bytes) {
      return LevelRow{bytes.data(), shape_.masked ? bytes.data() + pixels : nullptr};
    };
    const LevelRow lowerRow = lower ? view(*lower) : LevelRow{};
    ReduceRows(shape_, levels_[below].width, view(upper), lower ? &lowerRow : nullptr, row.data(),
               shape_.masked ? row.data() + static_cast<std::size_t>(levels_[k].width) * shape_.bands : nullptr);
    return reduced_[{k, r}] = std::move(row);
  }

  void MakeTileRow(std::size_t k, int t) {
    const CogLevel& level = levels_[k];
    const int first = t * kCogTile, rows = std::min(kCogTile, level.height - first);
    const std::size_t pixels = static_cast<std::size_t>(level.width) * shape_.bands;
    TileRow row{static_cast<int>(k), t, level.width, rows, shape_.bands, shape_.masked, {}, {}};
    // Room for a full tile's height: where the level ends sooner, the remaining rows stay zero, in
    // the mask too.
    row.pixels.assign(pixels * kCogTile, 0);
    if (shape_.masked) row.mask.assign(static_cast<std::size_t>(level.width) * kCogTile, 0);
    for (int y = 0; y < rows; ++y) {
      const std::vector<std::uint8_t>& bytes = RowOf(k, first + y);
      std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(pixels), &row.pixels[y * pixels]);
      if (shape_.masked)
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(pixels), bytes.end(),
                  &row.mask[static_cast<std::size_t>(y) * level.width]);
    }
    while (compressor_.Pending() >= kTileRowsInFlight) TakeOldest();
    // The queue was first brought below kTileRowsInFlight, which bounds the memory that waiting
    // rows take.
    compressor_.Submit(std::move(row));
  }

  void TakeOldest() {
    CompressedTileRow row = compressor_.TakeOldest();
    // Created for the first row that needs it, so pieces that hold every tile cause no staging
    // file.
    if (!stagingFile_) {
      stagingPath_.emplace(path_);
      stagingFile_.emplace(OpenFile::ForWriting(stagingPath_->Temporary(), path_));
    }
    WriteAt(stagingFile_->Fd(), stagingEnd_, row.bytes.data(), row.bytes.size(), path_);
    const CogLevel& level = levels_[row.level];
    for (std::size_t c = 0; c < row.tiles.size(); ++c) {
      StoredTile stored = row.tiles[c];
      // Offsets arrive relative to the row's own bytes: 200 in a row staged at 5000 becomes 5200.
      stored.offset += stagingEnd_;
      tiles_[row.level][row.tileRow * level.TilesAcross() + c] = {pieces_.size(), stored, true};
    }
    stagingEnd_ += row.bytes.size();
  }

  const std::string& path_;
  const std::vector<CogPieceSource>& pieces_;
  CogShape shape_;
  std::vector<CogLevel> levels_;
  std::vector<std::vector<std::pair<int, int>>> ranges_;  // per piece, per level
  std::vector<std::vector<TileAt>> tiles_;
  std::map<std::pair<std::size_t, int>, std::vector<std::uint8_t>> reduced_;  // rows no piece determines
  std::vector<std::uint8_t> scratch_;
  std::optional<AtomicPath> stagingPath_;  // the tiles made here; never committed
  // Declared after stagingPath_, and so destroyed before it.
  std::optional<OpenFile> stagingFile_;
  std::uint64_t stagingEnd_ = 0;
  TileCompressor compressor_;
};

}  // namespace

CogAssembler::CogAssembler(std::string path, Georeference georeference, int workers, std::uint64_t classicBytes)
    : path_(std::move(path)), georeference_(std::move(georeference)), workers_(workers), classicBytes_(classicBytes) {}

void CogAssembler::Write(const std::vector<CogPieceSource>& pieces) const {
  const auto notOne = [&] { return Error("Cannot write file " + path_ + ": the pieces do not make one picture"); };
  if (pieces.empty()) throw notOne();
  const CogShape& shape = pieces[0].description.shape;
  // The row at which the coming piece must start. Pieces of rows 0 to 512 and 512 to 900 cover a
  // height of 900; a gap, an overlap or a swapped pair breaks the chain.
  int next = 0;
  for (const CogPieceSource& piece : pieces) {
    if (!(piece.description.shape == shape) || piece.description.top != next) throw notOne();
    next = piece.description.bottom;
  }
  if (next != shape.height) throw notOne();
  const GeoTiffTags tags = GeoTiffTagsOf(path_, georeference_, shape.bands, shape.noData);
  Assembly assembly(path_, pieces, workers_);
  assembly.GatherTiles();
  assembly.WriteFile(tags, classicBytes_);
}

void CogAssembler::Write(const std::vector<std::string>& paths,
                         const std::vector<CogPieceDescription>& descriptions) const {
  if (paths.size() != descriptions.size()) throw std::invalid_argument("as many pieces as descriptions");
  // Holds the files open until Write returns, as a CogPieceSource carries only the descriptor's
  // number.
  std::vector<OpenFile> files;
  std::vector<CogPieceSource> pieces;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    files.push_back(OpenFile::ForReading(paths[i]));
    pieces.push_back({files.back().Fd(), paths[i], descriptions[i]});
  }
  Write(pieces);
}

}  // namespace sd::geo
