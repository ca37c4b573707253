/*
 * Turns a band's findings and the reductions' decisions into bytes and back. The order of the Put
 * calls is the format: each Load function must read the same types in the same order, so a field
 * added on one side belongs at the same place on the other. The loaders also check values that
 * later steps rely on, and finish by requiring that no bytes are left over.
 */
#include "analysis/findings.h"

#include <stdexcept>

#include "core/byte_stream.h"

namespace sd {
namespace {

void PutPieces(ByteWriter& out, const BorderPieces& pieces) {
  out.Put<std::uint64_t>(pieces.size());
  for (const BorderPiece& piece : pieces) {
    out.PutArray(piece.edgeRuns);
    out.Put(piece.pixels);
    out.Put(piece.box);
    out.Put(piece.histogram);
  }
}

BorderPieces GetPieces(ByteReader& in, int width) {
  const auto count = in.Get<std::uint64_t>();
  BorderPieces pieces;
  // The count comes from the bytes, so nothing is reserved from it; the list grows only as pieces
  // are read.
  for (std::uint64_t i = 0; i < count; ++i) {
    BorderPiece piece;
    piece.edgeRuns = in.GetArray<Run>();
    piece.pixels = in.Get<std::int64_t>();
    piece.box = in.Get<Region>();
    piece.histogram = in.Get<Histogram>();
    // Both ends of a run are inclusive: at width 100, a run 0 to 99 passes, while 0 to 100 or 5 to
    // 4 fails.
    for (const Run& run : piece.edgeRuns)
      if (run.first < 0 || run.last >= width || run.first > run.last) ByteReader::Fail();
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

void PutText(ByteWriter& out, const std::string& text) {
  out.PutArray(std::vector<char>(text.begin(), text.end()));
}

std::string GetText(ByteReader& in) {
  const std::vector<char> text = in.GetArray<char>();
  return std::string(text.begin(), text.end());
}

}  // namespace

// Adds to what is already there, so each band must be added exactly once.
void CountedPixels::Add(const Findings& found) {
  for (int i = 0; i < 256; ++i) histogram[i] += found.histogram[i];
  validPixels += found.validPixels;
}

std::string SaveFindings(const Findings& findings) {
  ByteWriter out;
  out.Put(findings.histogram);
  out.Put(findings.validPixels);
  out.Put(findings.largestEnergy);
  PutPieces(out, findings.pieces);
  PutText(out, BorderSurround::SaveBand(findings.borderRows));
  out.Put(findings.shadowPixels);
  // Written as 64 bits so that -1 can stand for none and still differ from the largest 32-bit
  // value, 4294967295.
  out.Put<std::int64_t>(findings.emptyPixel ? std::int64_t{*findings.emptyPixel} : -1);
  return out.Take();
}

Findings LoadFindings(std::string_view bytes, int width) {
  ByteReader in(bytes);
  Findings findings;
  findings.histogram = in.Get<WideHistogram>();
  findings.validPixels = in.Get<std::int64_t>();
  findings.largestEnergy = in.Get<float>();
  findings.pieces = GetPieces(in, width);
  findings.borderRows = BorderSurround::LoadBand(GetText(in), width);
  findings.shadowPixels = in.Get<std::int64_t>();
  const auto emptyPixel = in.Get<std::int64_t>();
  // The range must be checked before the cast to 32 bits, which would turn 4294967296 into 0.
  if (emptyPixel < -1 || emptyPixel > std::int64_t{0xffffffff}) ByteReader::Fail();
  if (emptyPixel >= 0) findings.emptyPixel = static_cast<std::uint32_t>(emptyPixel);
  in.ExpectEnd();
  return findings;
}

std::string SaveDecisionsFor(const Decisions& decisions, int band) {
  ByteWriter out;
  out.Put(decisions.validPixels);
  out.Put(decisions.mappingThreshold);
  out.Put(decisions.energyScale);
  out.Put(decisions.detectionThreshold);
  out.Put(decisions.borderRegions);
  out.Put(decisions.shadowPixels);
  // Only this band's lists travel, which keeps the message small; at() throws std::out_of_range
  // for a band that has no decisions.
  const BandDecisions& own = decisions.bands.at(band);
  out.PutArray(own.levels);
  out.PutArray(own.regions);
  out.PutArray(own.boxes);
  out.PutArray(own.accepted);
  out.Put(own.energyFloor);
  return out.Take();
}

BandInstructions LoadDecisions(std::string_view bytes) {
  ByteReader in(bytes);
  BandInstructions loaded;
  Decisions& picture = loaded.picture;
  picture.validPixels = in.Get<std::int64_t>();
  picture.mappingThreshold = in.Get<float>();
  picture.energyScale = in.Get<float>();
  picture.detectionThreshold = in.Get<int>();
  picture.borderRegions = in.Get<int>();
  picture.shadowPixels = in.Get<std::int64_t>();
  BandDecisions& band = loaded.band;
  band.levels = in.GetArray<int>();
  band.regions = in.GetArray<int>();
  band.boxes = in.GetArray<Region>();
  // Boxes may be left out altogether, but otherwise pair with the regions by index: 3 regions pass
  // with 0 or 3 boxes and fail with 2.
  if (band.boxes.size() != band.regions.size() && !band.boxes.empty()) ByteReader::Fail();
  band.accepted = in.GetArray<std::uint8_t>();
  band.energyFloor = in.Get<float>();
  in.ExpectEnd();
  return loaded;
}

}  // namespace sd
