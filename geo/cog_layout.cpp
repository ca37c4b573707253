/*
 * Builds everything that stands before the tile data: the TIFF or BigTIFF signature, the
 * structural metadata and a chain of directories (IFDs). Header first gives each tile its place in
 * the file, then fills one Ifd for each image and mask and appends it, linking it from the one
 * before. CogHeader runs Header on trial to learn its length, picks classic or BigTIFF from the
 * total size, and runs it again with the true start of the data.
 */
#include "geo/cog_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sd::geo {
namespace {

// TIFF's type codes for unsigned values of 16, 32 and 64 bits; the last exists in BigTIFF only.
constexpr std::uint16_t kShort = 3, kLong = 4, kLong8 = 16;

// Copies the value as it lies in memory, so the output is right only where the processor itself is
// little-endian.
template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // little-endian, as the header says
  out.append(bytes, sizeof(T));
}

template <typename T>
std::string Values(const std::vector<T>& values) {
  std::string bytes;
  for (const T v : values) Put(bytes, v);
  return bytes;
}

// One IFD's entries, written with their values after them.
class Ifd {
 public:
  explicit Ifd(bool big) : big_(big) {}

  void Add(std::uint16_t tag, std::uint16_t type, std::uint64_t count, std::string value) {
    entries_.push_back({tag, type, count, std::move(value)});
  }
  void Short(std::uint16_t tag, std::vector<std::uint16_t> values) { Add(tag, kShort, values.size(), Values(values)); }
  void Long(std::uint16_t tag, std::uint32_t value) { Add(tag, kLong, 1, Values(std::vector{value})); }
  // A width or height: SHORT when it fits, as libtiff writes it.
  void Size(std::uint16_t tag, int value) {
    if (value <= 0xFFFF)
      Short(tag, {static_cast<std::uint16_t>(value)});
    else
      Long(tag, static_cast<std::uint32_t>(value));
  }
  void Offsets(std::uint16_t tag, const std::vector<std::uint64_t>& values) {
    if (big_) return Add(tag, kLong8, values.size(), Values(values));
    // CogHeader keeps files above the classic limit out of the final classic header. A trial
    // header may cut larger values here, but only its length is used.
    std::vector<std::uint32_t> narrow(values.begin(), values.end());
    Add(tag, kLong, values.size(), Values(narrow));
  }

  // Appends the IFD at the end of `out` (an even offset) and its values
  // after it; returns where its next-IFD field is.
  std::size_t Emit(std::string& out) {
    // TIFF wants the entries in ascending order of tag; sorting here lets callers add them in any
    // order.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const std::size_t start = out.size();
    const std::size_t entryBytes = big_ ? 20 : 12, inlineBytes = big_ ? 8 : 4;
    // Where the values begin: after the count, the entries and the next-IFD field. A classic IFD
    // at 200 with 10 entries has them at 200 + 2 + 120 + 4 = 326.
    std::uint64_t extra = start + (big_ ? 8 : 2) + entries_.size() * entryBytes + (big_ ? 8 : 4);
    std::string values;
    if (big_)
      Put<std::uint64_t>(out, entries_.size());
    else
      Put<std::uint16_t>(out, static_cast<std::uint16_t>(entries_.size()));
    for (const Entry& e : entries_) {
      Put(out, e.tag);
      Put(out, e.type);
      if (big_)
        Put<std::uint64_t>(out, e.count);
      else
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(e.count));
      // A short value sits in the entry itself, padded with zeros; a longer one goes after the IFD
      // and the entry holds its offset. Three SHORTs take 6 bytes, too many for a classic entry
      // but not for a BigTIFF one.
      if (e.value.size() <= inlineBytes) {
        out += e.value;
        out.append(inlineBytes - e.value.size(), '\0');
      } else {
        if (big_)
          Put<std::uint64_t>(out, extra + values.size());
        else
          Put<std::uint32_t>(out, static_cast<std::uint32_t>(extra + values.size()));
        values += e.value;
        if (values.size() % 2) values += '\0';  // values start on a word boundary
      }
    }
    const std::size_t next = out.size();
    // Zero means that no IFD follows; the caller overwrites it when it appends another.
    out.append(big_ ? 8 : 4, '\0');
    out += values;
    return next;
  }

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint64_t count;
    std::string value;
  };
  bool big_;
  std::vector<Entry> entries_;
};

// GDAL's structural metadata, as its COG driver writes it (the space keeps
// room for a YES).
std::string StructuralMetadata(bool masked) {
  std::string text =
      "LAYOUT=IFDS_BEFORE_DATA\nBLOCK_ORDER=ROW_MAJOR\nBLOCK_LEADER=SIZE_AS_UINT4\n"
      "BLOCK_TRAILER=LAST_4_BYTES_REPEATED\nKNOWN_INCOMPATIBLE_EDITION=NO\n ";
  if (masked) text += "MASK_INTERLEAVED_WITH_IMAGERY=YES\n";
  char size[64];
  // The number counts only the text after this line.
  std::snprintf(size, sizeof size, "GDAL_STRUCTURAL_METADATA_SIZE=%06zu bytes\n", text.size());
  return size + text;
}

// The header with the tiles' data from `dataStart` on.
std::string Header(const CogShape& shape, const std::vector<std::vector<StoredTile>>& tiles, const GeoTiffTags& tags,
                   bool big, std::uint64_t dataStart) {
  const std::vector<CogLevel> levels = CogLevels(shape.width, shape.height);
  if (tiles.size() != levels.size()) throw std::logic_error("COG tiles of another number of levels");
  // Where each tile's image and mask go: the smallest level's first.
  std::vector<std::vector<std::uint64_t>> imageAt(levels.size()), maskAt(levels.size());
  std::vector<std::vector<std::uint64_t>> imageSizes(levels.size()), maskSizes(levels.size());
  std::uint64_t at = dataStart;
  for (std::size_t k = levels.size(); k-- > 0;) {
    if (tiles[k].size() != static_cast<std::size_t>(levels[k].TilesAcross()) * levels[k].TileRows())
      throw std::logic_error("COG level with another number of tiles");
    // Only the sizes matter here; a tile's offset in its present source plays no part.
    for (const StoredTile& tile : tiles[k]) {
      imageAt[k].push_back(at + 4);
      imageSizes[k].push_back(tile.imageBytes);
      if (shape.masked) {
        // The 8 bytes are the image's 4-byte trailer and the mask's 4-byte size. With `at` 1000
        // and an image of 300 bytes, the image starts at 1004 and the mask at 1312.
        maskAt[k].push_back(at + 4 + tile.imageBytes + 8);
        maskSizes[k].push_back(tile.maskBytes);
      }
      at += tile.StoredBytes(shape.masked);
    }
  }

  // The lengths are given because the literals contain zero bytes, where a plain conversion would
  // stop.
  std::string out = big ? std::string("II\x2B\0\x08\0\0\0", 8) : std::string("II\x2A\0", 4);
  const std::size_t firstField = out.size();
  out.append(big ? 8 : 4, '\0');
  out += StructuralMetadata(shape.masked);
  out += '\0';
  if (out.size() % 2) out += '\0';

  const auto common = [&](Ifd& ifd, const CogLevel& level, std::uint16_t bits, std::uint16_t samples) {
    ifd.Size(256, level.width);
    ifd.Size(257, level.height);
    // One value for each sample, so three bands give 8, 8, 8; tag 339 below follows the same rule.
    ifd.Short(258, std::vector<std::uint16_t>(samples, bits));
    ifd.Short(259, {8});  // DEFLATE
    ifd.Short(277, {samples});
    ifd.Short(284, {1});  // contiguous samples
    ifd.Short(317, {1});  // no predictor
    ifd.Short(322, {kCogTile});
    ifd.Short(323, {kCogTile});
    ifd.Short(339, std::vector<std::uint16_t>(samples, 1));  // unsigned
  };
  // Where the next IFD's offset must be written: first the field in the file's header, then the
  // one Emit returned. It is an index and not a pointer because `out` may move as it grows.
  std::size_t link = firstField;
  const auto emit = [&](Ifd& ifd) {
    const std::uint64_t here = out.size();
    if (big) {
      std::memcpy(&out[link], &here, 8);
    } else {
      const std::uint32_t narrow = static_cast<std::uint32_t>(here);
      std::memcpy(&out[link], &narrow, 4);
    }
    link = ifd.Emit(out);
    if (out.size() % 2) out += '\0';
  };
  const auto image = [&](std::size_t k) {
    Ifd ifd(big);
    common(ifd, levels[k], 8, static_cast<std::uint16_t>(shape.bands));
    if (k > 0) ifd.Long(254, 1);                                             // a reduced image
    ifd.Short(262, {static_cast<std::uint16_t>(shape.bands == 3 ? 2 : 1)});  // RGB or MinIsBlack
    ifd.Offsets(324, imageAt[k]);
    ifd.Offsets(325, imageSizes[k]);
    // The full-size image alone gets tags.first, while every image gets tags.everyImage; masks get
    // neither.
    if (k == 0)
      for (const TiffTag& t : tags.first) ifd.Add(t.tag, t.type, t.count, t.value);
    for (const TiffTag& t : tags.everyImage) ifd.Add(t.tag, t.type, t.count, t.value);
    emit(ifd);
  };
  const auto mask = [&](std::size_t k) {
    Ifd ifd(big);
    common(ifd, levels[k], 1, 1);
    ifd.Long(254, k == 0 ? 4 : 5);  // a mask, of the picture or of an overview
    ifd.Short(262, {4});            // transparency mask
    ifd.Offsets(324, maskAt[k]);
    ifd.Offsets(325, maskSizes[k]);
    emit(ifd);
  };
  // The IFDs run from the full picture to the smallest overview, with the overviews' masks after
  // all the images, while the tile data runs from the smallest level up.
  image(0);
  if (shape.masked) mask(0);
  for (std::size_t k = 1; k < levels.size(); ++k) image(k);
  if (shape.masked)
    for (std::size_t k = 1; k < levels.size(); ++k) mask(k);
  return out;
}

}  // namespace

std::string CogHeader(const CogShape& shape, const std::vector<std::vector<StoredTile>>& tiles, const GeoTiffTags& tags,
                      std::uint64_t classicBytes) {
  std::uint64_t data = 0;
  for (const auto& level : tiles)
    for (const StoredTile& tile : level) data += tile.StoredBytes(shape.masked);
  // The header's size depends on the tiles' number alone.
  const std::uint64_t classic = Header(shape, tiles, tags, false, 0).size();
  // The header counts towards the limit, and a file of exactly the limit stays classic. A caller
  // can lower the limit but not raise it above kClassicTiffBytes.
  const bool big = classic + data > std::min(classicBytes, kClassicTiffBytes);
  // BigTIFF's fields are wider, so its header has to be measured separately before the tiles'
  // offsets can be right.
  const std::uint64_t start = big ? Header(shape, tiles, tags, true, 0).size() : classic;
  return Header(shape, tiles, tags, big, start);
}

}  // namespace sd::geo
