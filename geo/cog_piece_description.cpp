/*
 * Turns a piece's description into a compact string and back, and works out which rows of each
 * level a piece can make alone. Serialize appends fixed-width values through Writer, and Parse
 * takes them through Reader in the same order and with the same types, so a change to one needs
 * its match in the other. Values are copied in the machine's own byte order. Input that ends
 * early, runs on or holds a value outside the checked ranges ends in Damaged.
 */
#include "geo/cog_piece_description.h"

#include <cstring>
#include <stdexcept>

#include "core/error.h"

namespace sd::geo {
namespace {

constexpr char kMagic[8] = {'S', 'D', 'C', 'O', 'G', 'P', 'C', '1'};

class Writer {
 public:
  // Callers name T explicitly, because it fixes the number of bytes written whatever the
  // argument's type.
  template <typename T>
  void Put(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
  }
  std::string out{kMagic, sizeof kMagic};
};

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) Damaged();
  }
  template <typename T>
  T Get() {
    if (at_ + sizeof(T) > bytes_.size()) Damaged();
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // A count of items of at least `itemBytes` each, which the rest can hold.
  std::uint32_t Count(std::size_t itemBytes) {
    const std::uint32_t count = Get<std::uint32_t>();
    // Dividing the remaining bytes avoids an overflowing product, and testing here keeps a damaged
    // count from causing a huge allocation: with 100 bytes left, at most 6 tiles of 16 bytes pass.
    if (count > (bytes_.size() - at_) / itemBytes) Damaged();
    return count;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }
  [[noreturn]] static void Damaged() { throw Error("Cannot read a COG piece's description: it is damaged"); }

 private:
  const std::string& bytes_;
  std::size_t at_ = sizeof kMagic;
};

}  // namespace

std::string CogPieceDescription::Serialize() const {
  Writer w;
  w.Put<std::int32_t>(shape.width);
  w.Put<std::int32_t>(shape.height);
  w.Put<std::int32_t>(shape.bands);
  w.Put<std::uint8_t>(shape.masked);
  w.Put<std::uint8_t>(shape.overviews == Overviews::kNearest);
  // Sixteen signed bits hold each byte value and also -1 for none, so a nodata value of 0 stays
  // distinct from its absence.
  w.Put<std::int16_t>(shape.noData ? *shape.noData : -1);
  w.Put<std::int32_t>(top);
  w.Put<std::int32_t>(bottom);
  w.Put<std::uint32_t>(static_cast<std::uint32_t>(tileRows.size()));
  for (const PieceTileRow& row : tileRows) {
    w.Put<std::int32_t>(row.level);
    w.Put<std::int32_t>(row.tileRow);
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(row.tiles.size()));
    for (const StoredTile& t : row.tiles) {
      w.Put<std::uint64_t>(t.offset);
      w.Put<std::uint32_t>(t.imageBytes);
      w.Put<std::uint32_t>(t.maskBytes);
    }
  }
  w.Put<std::uint32_t>(static_cast<std::uint32_t>(rawRows.size()));
  for (const PieceRawRows& raw : rawRows) {
    w.Put<std::int32_t>(raw.level);
    w.Put<std::int32_t>(raw.first);
    w.Put<std::int32_t>(raw.count);
    w.Put<std::uint64_t>(raw.offset);
  }
  return w.out;
}

CogPieceDescription CogPieceDescription::Parse(const std::string& bytes) {
  Reader r(bytes);
  CogPieceDescription d;
  d.shape.width = r.Get<std::int32_t>();
  d.shape.height = r.Get<std::int32_t>();
  d.shape.bands = r.Get<std::int32_t>();
  d.shape.masked = r.Get<std::uint8_t>() != 0;
  d.shape.overviews = r.Get<std::uint8_t>() ? Overviews::kNearest : Overviews::kAveraged;
  const std::int16_t noData = r.Get<std::int16_t>();
  if (noData >= 0) d.shape.noData = static_cast<std::uint8_t>(noData);
  d.top = r.Get<std::int32_t>();
  d.bottom = r.Get<std::int32_t>();
  // A nodata value above 255 has been narrowed by now, but is refused here before the result is
  // returned.
  if (d.shape.width < 1 || d.shape.height < 1 || (d.shape.bands != 1 && d.shape.bands != 3) || noData > 255 ||
      d.top < 0 || d.bottom <= d.top || d.bottom > d.shape.height)
    Reader::Damaged();
  const int levels = static_cast<int>(CogLevels(d.shape.width, d.shape.height).size());
  // A tile row takes at least 12 bytes: its level, its number and its tile count, 4 each.
  for (std::uint32_t n = r.Count(12); n > 0; --n) {
    PieceTileRow row;
    row.level = r.Get<std::int32_t>();
    row.tileRow = r.Get<std::int32_t>();
    if (row.level < 0 || row.level >= levels) Reader::Damaged();
    row.tiles.resize(r.Count(16));
    for (StoredTile& t : row.tiles) {
      t.offset = r.Get<std::uint64_t>();
      t.imageBytes = r.Get<std::uint32_t>();
      t.maskBytes = r.Get<std::uint32_t>();
    }
    d.tileRows.push_back(std::move(row));
  }
  // A raw entry takes exactly 20 bytes: three 4-byte numbers and an 8-byte offset.
  for (std::uint32_t n = r.Count(20); n > 0; --n) {
    PieceRawRows raw;
    raw.level = r.Get<std::int32_t>();
    raw.first = r.Get<std::int32_t>();
    raw.count = r.Get<std::int32_t>();
    raw.offset = r.Get<std::uint64_t>();
    if (raw.level < 0 || raw.level >= levels || raw.first < 0 || raw.count < 1) Reader::Damaged();
    d.rawRows.push_back(raw);
  }
  if (!r.AtEnd()) Reader::Damaged();
  return d;
}

// Each level follows from the one before. Rows [512, 1024) give [256, 512) at level 1 and, in a
// picture deep enough, [1, 2) at level 9; level 10 is then the empty [1, 1), because its row 0
// also needs row 0 of level 9.
std::vector<std::pair<int, int>> PieceLevelRows(const CogShape& shape, int top, int bottom) {
  const std::vector<CogLevel> levels = CogLevels(shape.width, shape.height);
  std::vector<std::pair<int, int>> rows{{top, bottom}};
  for (std::size_t k = 1; k < levels.size(); ++k) {
    const auto [first, end] = rows.back();
    const int next = (first + 1) / 2;
    // At the level's bottom an unpaired last row still counts: [512, 513) of 513 rows gives [256,
    // 257), where halving the end would give 256 and lose it.
    const int nextEnd = end == levels[k - 1].height ? levels[k].height : end / 2;
    // An empty range such as [1, 1) would otherwise become [1, 0).
    rows.push_back({next, std::max(next, nextEnd)});
  }
  return rows;
}

}  // namespace sd::geo
