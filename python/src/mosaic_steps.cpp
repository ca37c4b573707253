// The analysis's plan for shadowdetect.mosaic, which spreads the bands of
// one picture over the processes of a Dask cluster: the groups of passes
// the plan has (analysis/plan.h), a group's steps on one band on the arrays
// the cluster keeps and moves, and the reductions on the client. The
// cluster keeps each pixel's luma instead of the picture after the mapping
// and makes no detection picture. The GIL is released around the work, so
// that a worker's threads run steps side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/empty_bands.h"
#include "analysis/findings.h"
#include "analysis/memory_model.h"
#include "analysis/plan.h"
#include "core/error.h"
#include "core/plane_memory.h"
#include "core/sizes.h"
#include "geo/row_sources.h"
#include "geo/shadow_polygons.h"
#include "python/src/cog_pieces.h"
#include "python/src/method_name.h"
#include "python/src/mosaic_steps.h"
#include "python/src/picture_arrays.h"
#include "python/src/raster_options.h"
#include "ratio/fast_smooth.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "shadow/shadow_mask.h"

namespace py = pybind11;

namespace sd::python {
namespace {

using Plane = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;

// The cluster keeps lumas, and the near infrared where the source has it
// (a group's step is handed none where it has not); it asks for no
// detection picture.
constexpr Keeping kClusterKeeps{.lumas = true, .detection = false, .nir = true};

// A group of the plan as the client sees it.
struct Group {
  DetectionMethod method = DetectionMethod::kHueRatio;
  int first = 0;  // its passes, as indices of the method's plan
  int last = 0;
  std::span<const Pass> Passes() const { return AnalysisPlan(method).subspan(first, last - first); }
  GroupUse UseOf(PlaneName plane) const { return UseInGroup(Passes(), plane, kClusterKeeps); }
};

std::vector<Group> Groups(DetectionMethod method) {
  std::vector<Group> groups;
  const std::span<const Pass> plan = AnalysisPlan(method);
  for (const std::span<const Pass> passes : PassGroups(plan)) {
    const int first = static_cast<int>(passes.data() - plan.data());
    groups.push_back({method, first, first + static_cast<int>(passes.size())});
  }
  return groups;
}

Group GroupAt(DetectionMethod method, int g) {
  const std::vector<Group> groups = Groups(method);
  if (g < 0 || g >= static_cast<int>(groups.size())) throw py::index_error("no group " + std::to_string(g));
  return groups[g];
}

// The planes the first group reads from the source rather than from the cluster.
bool FromSource(const Group& group, PlaneName plane) { return group.first == 0 && IsSourcePlane(plane); }

// What a group reads before it writes, with the halo of rows beyond the
// band, and what it hands on: the planes it makes (the first group: also
// those it reads from the source) that a later pass reads, and the results
// it finishes.
std::vector<std::pair<std::string, int>> InputsOf(const Group& group) {
  std::vector<std::pair<std::string, int>> inputs;
  for (const PlaneName plane : kPlaneNames) {
    const GroupUse use = group.UseOf(plane);
    if (use.readFirst && !FromSource(group, plane)) inputs.emplace_back(std::string(PlaneText(plane)), use.halo);
  }
  return inputs;
}

// The results among the planes: the ratio image and the final marks.
bool IsResult(PlaneName plane) { return plane == PlaneName::kRatio || plane == PlaneName::kMarks; }

std::vector<PlaneName> OutputsOf(const Group& group) {
  std::vector<PlaneName> outputs;
  for (const PlaneName plane : kPlaneNames) {
    const bool made = group.UseOf(plane).written || FromSource(group, plane);
    const bool readLater = ReadAfter(group.Passes(), plane, kClusterKeeps);
    const bool final = IsResult(plane) && !WrittenAfter(group.Passes(), plane, kClusterKeeps);
    if (made && (readLater || final)) outputs.push_back(plane);
  }
  return outputs;
}

// The last group that reads each plane: after it, the cluster may drop it.
int LastReader(DetectionMethod method, PlaneName plane) {
  const std::vector<Group> groups = Groups(method);
  int last = -1;
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (const Pass& pass : groups[g].Passes())
      if (ReadsPlane(pass, plane, kClusterKeeps)) last = static_cast<int>(g);
  return last;
}

PlaneName PlaneOf(const std::string& name) {
  for (const PlaneName plane : kPlaneNames)
    if (PlaneText(plane) == name) return plane;
  throw py::value_error("no plane " + name);
}

// The source's rows [first, last): pixels (blue, green, red) and, where
// the source says which pixels have data, their validity (0 none, 1 data).
struct SourceBand {
  BytePlane bgr, valid, nir;
};

SourceBand ReadBand(const std::string& path, const geo::RasterOptions& options, RowRange rows) {
  geo::OpenedRows opened = geo::OpenRowSource(path, options);
  RowSource& source = *opened.rows;
  if (rows.first < 0 || rows.last > source.Height()) throw py::value_error("rows outside the picture");
  SourceBand band{BytePlane::Unfilled(3 * source.Width(), rows.Count()), {}, {}};
  if (source.HasValidity()) band.valid = BytePlane::Unfilled(source.Width(), rows.Count());
  source.SkipRows(rows.first);
  source.ReadRows(rows.Count(), band.bgr.Data(), band.valid.Empty() ? nullptr : band.valid.Data());
  if (source.HasNearInfrared()) {
    band.nir = BytePlane::Unfilled(source.Width(), rows.Count());
    source.ReadNearInfrared(rows.Count(), band.nir.Data());
  }
  return band;
}

// One group's steps on one band, from the arrays the cluster hands over.
class BandWork {
 public:
  BandWork(const Group& group, RowRange rows, int width, int height)
      : group_(group), rows_(rows), width_(width), height_(height) {
    regions_ = std::any_of(group.Passes().begin(), group.Passes().end(), [](const Pass& pass) { return pass.regions; });
    padded_ = regions_ ? PaddedBandRows(rows, height) : rows;
    band_.width = width;
    band_.height = height;
    band_.rows = rows;
  }

  // A plane the group reads: `rows` whole rows of it from picture row
  // `first`, holding at least the band's rows and its halo.
  void Give(PlaneName plane, const Plane& given, int first) {
    const int rowBytes = PlaneRowBytes(plane, width_);
    if (given.ndim() != 2 || given.shape(1) != rowBytes)
      throw py::value_error(std::string(PlaneText(plane)) + " must be a uint8 array of " + std::to_string(rowBytes) +
                            " bytes a row");
    const RowRange held{first, first + static_cast<int>(given.shape(0))};
    const GroupUse use = group_.UseOf(plane);
    if (held.first > std::max(0, rows_.first - use.halo) || held.last < std::min(height_, rows_.last + use.halo))
      throw py::value_error(std::string(PlaneText(plane)) + " must hold the band's rows and their halo");
    Held& kept = held_[static_cast<int>(plane)];
    if (plane == PlaneName::kMarks) {
      MakeMarks();
      std::memcpy(marks_.Row(Top()), given.data(rows_.first - held.first, 0),
                  static_cast<std::size_t>(rows_.Count()) * width_);
      return;
    }
    // A plane the group writes is copied: the cluster's arrays stay as they
    // were, for a step it may run again. A region pass's planes hold the
    // padding rows beside the marks'.
    if (regions_ || use.written) {
      kept.bytes = BytePlane::Unfilled(rowBytes, padded_.Count());
      std::memcpy(kept.bytes.Row(Top()), given.data(rows_.first - held.first, 0),
                  static_cast<std::size_t>(rows_.Count()) * rowBytes);
      Set(plane, {kept.bytes.Data(), rowBytes, padded_.first, padded_.last});
      return;
    }
    kept.array = given;  // read in place, with its halo
    Set(plane, {const_cast<std::uint8_t*>(given.data()), rowBytes, held.first, held.last});
  }

  void GiveSource(SourceBand source) {
    Held& picture = held_[static_cast<int>(PlaneName::kPicture)];
    picture.bytes = std::move(source.bgr);
    Set(PlaneName::kPicture, {picture.bytes.Data(), 3 * width_, rows_.first, rows_.last});
    for (auto [plane, bytes] : {std::pair{PlaneName::kValidity, &source.valid}, std::pair{PlaneName::kNir, &source.nir}}) {
      if (bytes->Empty()) continue;
      Held& held = held_[static_cast<int>(plane)];
      held.bytes = std::move(*bytes);
      Set(plane, {held.bytes.Data(), width_, rows_.first, rows_.last});
    }
  }

  // Runs the steps (the GIL released).
  std::string Run(const BandInstructions& given, const AnalysisOptions& how) {
    for (const PlaneName plane : kPlaneNames)
      if (group_.UseOf(plane).written) Make(plane);
    Findings found;
    // A band of empty canvas that the first group reads takes its rows
    // from a small band of its pixel; the client then spares it later.
    const std::span<const Pass> plan = AnalysisPlan(group_.method);
    const std::optional<std::uint32_t> empty = group_.first == 0 ? AlikeEmptyPixel(band_) : std::nullopt;
    if (empty && EmptyBand::FitsIn(plan, rows_.Count())) {
      EmptyBand canvas(plan, width_, *empty, !band_.nir.Empty());
      found = canvas.Run(group_.Passes(), given.picture, how);
      canvas.Fill(group_.Passes(), band_);
    } else {
      for (const Pass& pass : group_.Passes()) found = pass.step(band_, given.picture, given.band, how);
    }
    found.emptyPixel = empty;
    return SaveFindings(found);
  }

  // The band's rows of a plane the group hands on.
  BytePlane Rows(PlaneName plane) const {
    const int rowBytes = PlaneRowBytes(plane, width_);
    BytePlane rows = BytePlane::Unfilled(rowBytes, rows_.Count());
    if (plane == PlaneName::kMarks) {
      std::memcpy(rows.Data(), marks_.Row(Top()), rows.Size());
      return rows;
    }
    const RowsView view = *band_.ViewOf(plane);
    const std::uint8_t* first = view.Row(rows_.first) - (plane == PlaneName::kMapped ? kSmoothingPad : 0);
    for (int r = 0; r < rows_.Count(); ++r) std::memcpy(rows.Row(r), first + r * view.stride, rowBytes);
    return rows;
  }

  bool Has(PlaneName plane) const {
    return plane == PlaneName::kMarks ? band_.marks != nullptr : !band_.ViewOf(plane)->Empty();
  }

 private:
  struct Held {
    Plane array;      // a given array read in place
    BytePlane bytes;  // or rows of the band's own
  };

  // The padding rows above the band's.
  int Top() const { return rows_.first - padded_.first; }

  void MakeMarks() {
    if (band_.marks) return;
    marks_ = BytePlane(width_, padded_.Count());
    marks_.Fill(kInvalid);
    band_.marks = &marks_;
    band_.marksTop = Top();
  }
  void Make(PlaneName plane) {
    if (Has(plane)) return;
    if (plane == PlaneName::kMarks) return MakeMarks();
    const int rowBytes = PlaneRowBytes(plane, width_);
    Held& kept = held_[static_cast<int>(plane)];
    kept.bytes = BytePlane::Unfilled(rowBytes, padded_.Count());
    Set(plane, {kept.bytes.Data(), rowBytes, padded_.first, padded_.last});
  }
  void Set(PlaneName plane, RowsView view) {
    if (plane == PlaneName::kMapped) view.base += kSmoothingPad;
    *band_.ViewOf(plane) = view;
  }

  Group group_;
  RowRange rows_;
  int width_, height_;
  bool regions_ = false;
  RowRange padded_;  // the rows its planes hold: a region pass's with padding
  Band band_;
  std::array<Held, kPlaneNames.size()> held_;
  BytePlane marks_;
};

// What the reductions decided, kept on the client.
class ClusterDecisions {
 public:
  ClusterDecisions(int width, int height, const std::vector<std::pair<int, int>>& bands, const std::string& method)
      : method_(MethodOf(method)) {
    layout_ = {width, height, {}};
    int next = 0;
    for (const auto& [first, last] : bands) {
      if (first != next || last <= first || last > height) throw py::value_error("the bands must cover the picture");
      layout_.bands.push_back({first, last});
      next = last;
    }
    if (next != height) throw py::value_error("the bands must cover the picture");
    decided_.bands.resize(layout_.bands.size());
    emptyPixels_.resize(layout_.bands.size());
  }

  bool Needed(int g) const {
    return GroupRuns(GroupAt(method_, g).Passes(), decided_);
  }
  // The pixel of the picture's empty canvas (none: no band of it), known
  // once the first group is decided, and whether band b of group g takes
  // its rows from it.
  std::optional<std::uint32_t> Canvas() const { return canvas_; }
  bool TakesEmptyRows(int g, int b) const {
    if (b < 0 || b >= static_cast<int>(layout_.bands.size())) throw py::index_error("no band " + std::to_string(b));
    return g > 0 && canvas_ && emptyPixels_[b] == canvas_ &&
           sd::TakesEmptyRows(GroupAt(method_, g).Passes(), layout_, emptyPixels_, b);
  }
  // The group's reduction, the bands' findings handed over one at a time in
  // band order as they come (so that its work goes on while later bands'
  // steps run), then its decision.
  void Add(int g, int band, const py::bytes& found) {
    const Pass& pass = GroupAt(method_, g).Passes().back();
    if (reducing_ != g) {
      if (band != 0) throw py::value_error("a group's findings start with band 0");
      reducing_ = g;
      next_ = 0;
      // The client's own work: on every core it may run on.
      reducer_ = pass.reducer ? pass.reducer(layout_, ThreadCount(0)) : nullptr;
    }
    if (band != next_) throw py::value_error("the bands' findings come in band order");
    Findings findings = LoadFindings(std::string(found), layout_.width);
    if (g == 0) emptyPixels_[band] = findings.emptyPixel;
    ++next_;
    py::gil_scoped_release released;
    if (reducer_) reducer_->Add(band, std::move(findings));
  }
  void Decide(int g) {
    if (reducing_ != g || next_ != static_cast<int>(layout_.bands.size()))
      throw py::value_error("one finding for each band");
    reducing_ = -1;
    // The canvas: the first band's alike empty pixel that a band of its own can give.
    for (std::size_t b = 0; g == 0 && !canvas_ && b < emptyPixels_.size(); ++b)
      if (emptyPixels_[b] && EmptyBand::FitsIn(AnalysisPlan(method_), layout_.bands[b].Count())) canvas_ = emptyPixels_[b];
    py::gil_scoped_release released;
    if (reducer_) reducer_->Decide(decided_);
    reducer_.reset();
  }
  py::bytes ForBand(int b) const {
    if (b < 0 || b >= static_cast<int>(layout_.bands.size())) throw py::index_error("no band " + std::to_string(b));
    return py::bytes(SaveDecisionsFor(decided_, b));
  }
  std::int64_t ValidPixels() const { return decided_.validPixels; }
  std::int64_t ShadowPixels() const { return decided_.shadowPixels; }

 private:
  DetectionMethod method_;
  BandLayout layout_;
  Decisions decided_;
  std::vector<std::optional<std::uint32_t>> emptyPixels_;  // by band, as the first group read it
  std::optional<std::uint32_t> canvas_;
  int reducing_ = -1;  // the group whose findings are being added
  int next_ = 0;       // its next band
  std::unique_ptr<Reducer> reducer_;
};

// The picture the mosaic analysis reads, opened on the client: its size,
// the options every worker reads it with, and its georeference for the
// result files.
class Mosaic {
 public:
  Mosaic(const std::string& path, const Bands& bands, const Scale& scale, const NirBand& nir) : path_(path) {
    py::gil_scoped_release released;
    options_ = geo::FixedRasterOptions(path, RasterOptionsOf(bands, scale, nir));
    opened_ = geo::OpenRowSource(path, options_);
    CheckRatioImageSize(opened_.rows->Width(), opened_.rows->Height());
  }
  int Width() const { return opened_.rows->Width(); }
  int Height() const { return opened_.rows->Height(); }
  bool HasValidity() const { return opened_.rows->HasValidity(); }
  bool HasNearInfrared() const { return opened_.rows->HasNearInfrared(); }
  NirBand NirInUse() const {
    if (!options_.nearInfrared) return std::nullopt;
    return options_.nirBand.value_or(0);
  }
  Bands BandsInUse() const { return options_.bands; }
  Scale ScaleInUse() const {
    if (!options_.scale) return std::nullopt;
    return std::pair(options_.scale->low, options_.scale->high);
  }
  const geo::Georeference& GeoreferenceOf() const { return opened_.georeference; }
  double PixelMetres() const { return geo::PixelMetres(opened_.georeference); }

 private:
  std::string path_;
  geo::RasterOptions options_;
  geo::OpenedRows opened_;
};


}  // namespace

void RegisterMosaicSteps(py::module_& m) {
  py::module_ steps = m.def_submodule(
      "mosaic_steps", "The analysis's plan of passes, a band at a time, for shadowdetect.mosaic.");

  py::class_<Mosaic>(steps, "Mosaic", "The picture, opened on the client.")
      .def(py::init<const std::string&, const Bands&, const Scale&, const NirBand&>(), py::arg("path"),
           py::arg("bands") = py::none(), py::arg("scale") = py::none(), py::arg("nir") = py::none())
      .def_property_readonly("width", &Mosaic::Width)
      .def_property_readonly("height", &Mosaic::Height)
      .def_property_readonly("has_validity", &Mosaic::HasValidity)
      .def_property_readonly("has_nir", &Mosaic::HasNearInfrared, "Whether a near-infrared band is read.")
      .def_property_readonly("pixel_metres", &Mosaic::PixelMetres,
                             "The side of a pixel on the ground in metres (0: not known), for run_group.")
      .def_property_readonly("nir", &Mosaic::NirInUse,
                             "How every worker reads the near infrared: None (not at all), a band, or 0 (the band "
                             "GDAL calls so).")
      .def_property_readonly("bands", &Mosaic::BandsInUse, "The bands every worker reads (None: the default).")
      .def_property_readonly("scale", &Mosaic::ScaleInUse, "The sample range every worker maps (None: bytes).")
      .def(
          "assemble_mask",
          [](const Mosaic& mosaic, const std::string& path, const std::vector<std::pair<std::string, py::bytes>>& pieces,
             int threads) { AssemblePieces(path, pieces, mosaic.GeoreferenceOf(), threads); },
          py::arg("path"), py::arg("pieces"), py::arg("threads") = 0,
          "The mask at path from its pieces [(piece path, description), ...] in the order of their rows "
          "(cog_pieces.CogPiece), with the mosaic's georeference.")
      .def(
          "write_polygons",
          [](const Mosaic& mosaic, const std::string& path, const std::string& maskPath, std::int64_t minPixels) {
            py::gil_scoped_release released;
            return geo::WriteShadowPolygonsOfFile(path, maskPath, mosaic.GeoreferenceOf(), minPixels).polygons;
          },
          py::arg("path"), py::arg("mask_path"), py::arg("min_pixels") = 0,
          "Writes the polygons of the mask file written for this picture; returns their number.");



  steps.def(
      "release_freed_memory", [] { plane_memory::ReleaseFreedMemory(); },
      "Gives the memory that keep_freed_memory() kept back to the system.");

  steps.def(
      "groups",
      [](const std::string& method) {
        py::list groups;
        for (const Group& group : Groups(MethodOf(method))) {
          py::dict info;
          info["name"] = std::string(group.Passes().front().name);
          info["inputs"] = InputsOf(group);
          py::list outputs;
          for (const PlaneName plane : OutputsOf(group)) outputs.append(std::string(PlaneText(plane)));
          info["outputs"] = outputs;
          info["reads_source"] = group.first == 0;
          groups.append(info);
        }
        return groups;
      },
      py::arg("method") = "specified",
      "The groups of passes of the analysis in order, each run on every band before the next: its name, the "
      "planes it reads (name, halo rows) and hands on (those a later pass reads, and the ratio image and marks it "
      "finishes), and whether it reads the picture from its source.");

  steps.def(
      "last_reader",
      [](const std::string& plane, const std::string& method) { return LastReader(MethodOf(method), PlaneOf(plane)); },
      py::arg("plane"), py::arg("method") = "specified",
      "The last group that reads the plane: after it the plane may be dropped.");

  steps.def(
      "run_group",
      [](int g, int first, int last, int width, int height, const py::dict& planes, const py::bytes& decisions,
         const py::object& source, int threads, const std::string& method,
         double pixelMetres) {
        const Group group = GroupAt(MethodOf(method), g);
        if (width < 1 || first < 0 || last <= first || last > height) throw py::value_error("rows outside the picture");
        BandWork work(group, {first, last}, width, height);
        for (const auto& [name, halo] : InputsOf(group)) {
          // No validity: every pixel has data; no near infrared: a source without.
          if (!planes.contains(name) && (PlaneOf(name) == PlaneName::kValidity || PlaneOf(name) == PlaneName::kNir))
            continue;
          if (!planes.contains(name)) throw py::value_error("the group reads the plane " + name);
          const py::tuple given = planes[py::str(name)].cast<py::tuple>();
          work.Give(PlaneOf(name), given[0].cast<Plane>(), given[1].cast<int>());
        }
        const BandInstructions instructions = LoadDecisions(std::string(decisions));
        AnalysisOptions how;
        how.threads = threads;
        how.method = group.method;
        how.pixelMetres = pixelMetres;
        std::string found;
        std::vector<std::pair<PlaneName, BytePlane>> handed;
        {
          py::gil_scoped_release released;
          if (group.first == 0) {
            if (source.is_none()) throw Error("the first group reads the picture from its source");
            py::gil_scoped_acquire held;
            const auto [path, bands, scale, nir] = source.cast<std::tuple<std::string, Bands, Scale, NirBand>>();
            py::gil_scoped_release again;
            work.GiveSource(ReadBand(path, RasterOptionsOf(bands, scale, nir), {first, last}));
          }
          found = work.Run(instructions, how);
          for (const PlaneName plane : OutputsOf(group))
            if (work.Has(plane)) handed.emplace_back(plane, work.Rows(plane));
        }
        py::dict outputs;
        for (auto& [plane, rows] : handed) outputs[py::str(std::string(PlaneText(plane)))] = ArrayFromPlane(std::move(rows));
        return py::make_tuple(outputs, py::bytes(found));
      },
      py::arg("group"), py::arg("first"), py::arg("last"), py::arg("width"), py::arg("height"), py::arg("planes"),
      py::arg("decisions"), py::arg("source"), py::arg("threads"), py::arg("method") = "specified",
      py::arg("pixel_metres") = 0.0,
      "The group's steps on rows [first, last): `planes` maps each plane the group reads to (rows, first row); "
      "without validity every pixel has data; `source` (path, bands, scale, nir) for the group that reads the picture. Returns the planes it hands on "
      "(the band's rows) and its findings.");

  steps.def(
      "empty_rows",
      [](int g, int width, std::uint32_t pixel, bool nir, const py::bytes& decisions, int threads,
         const std::string& method, double pixelMetres) {
        const DetectionMethod chosen = MethodOf(method);
        const Group group = GroupAt(chosen, g);
        if (width < 1) throw py::value_error("the picture has no width");
        if (!EmptyRowsApply(group.Passes())) throw py::value_error("the group's rows are not those of a canvas");
        const BandInstructions instructions = LoadDecisions(std::string(decisions));
        AnalysisOptions how;
        how.threads = threads;
        how.method = chosen;
        how.pixelMetres = pixelMetres;
        std::string found;
        std::vector<std::pair<PlaneName, BytePlane>> rows;
        {
          py::gil_scoped_release released;
          EmptyBand canvas(AnalysisPlan(chosen), width, pixel, nir);
          Findings made;
          for (const Group& done : Groups(chosen))
            if (done.first <= group.first) made = canvas.Run(done.Passes(), instructions.picture, how);
          found = SaveFindings(made);
          for (const PlaneName plane : OutputsOf(group)) {
            const std::vector<std::uint8_t> row = canvas.Row(plane);
            BytePlane one = BytePlane::Unfilled(static_cast<int>(row.size()), 1);
            std::copy(row.begin(), row.end(), one.Data());
            rows.emplace_back(plane, std::move(one));
          }
        }
        py::dict outputs;
        for (auto& [plane, row] : rows) outputs[py::str(std::string(PlaneText(plane)))] = ArrayFromPlane(std::move(row));
        return py::make_tuple(outputs, py::bytes(found));
      },
      py::arg("group"), py::arg("width"), py::arg("pixel"), py::arg("nir"), py::arg("decisions"), py::arg("threads"),
      py::arg("method") = "specified", py::arg("pixel_metres") = 0.0,
      "What group g makes of the empty canvas of `pixel` (Decisions.canvas): one row of each plane it hands on, "
      "the same in every band that takes empty rows, and the findings of such a band.");

  py::class_<ClusterDecisions>(steps, "Decisions", "What the reductions decided, on the client.")
      .def(py::init<int, int, const std::vector<std::pair<int, int>>&, const std::string&>(), py::arg("width"),
           py::arg("height"), py::arg("bands"), py::arg("method") = "specified")
      .def("needed", &ClusterDecisions::Needed, py::arg("group"), "Whether the group runs at all.")
      .def("add", &ClusterDecisions::Add, py::arg("group"), py::arg("band"), py::arg("findings"),
           "The next band's findings (band 0 first) for the group's reduction, as they come.")
      .def("decide", &ClusterDecisions::Decide, py::arg("group"),
           "The group's reduction decides, once add() had every band.")
      .def("for_band", &ClusterDecisions::ForBand, py::arg("band"), "What the next group's step of a band needs.")
      .def_property_readonly("canvas", &ClusterDecisions::Canvas,
                             "The pixel of the picture's empty canvas (colour and near infrared packed), or None.")
      .def("takes_empty_rows", &ClusterDecisions::TakesEmptyRows, py::arg("group"), py::arg("band"),
           "Whether the band's rows in the group are those of the empty canvas (empty_rows).")
      .def_property_readonly("valid_pixels", &ClusterDecisions::ValidPixels)
      .def_property_readonly("shadow_pixels", &ClusterDecisions::ShadowPixels);

  steps.def(
      "mask_rows",
      [](const Plane& marks) {
        if (marks.ndim() != 2) throw py::value_error("marks must be a uint8 array of shape (rows, width)");
        BytePlane mask = BytePlane::Unfilled(static_cast<int>(marks.shape(1)), static_cast<int>(marks.shape(0)));
        BytePlane valid = BytePlane::Unfilled(mask.Width(), mask.Height());
        {
          py::gil_scoped_release released;
          ShadowMaskOf(marks.data(), mask.Size(), mask.Data());
          for (std::size_t i = 0; i < valid.Size(); ++i) valid.Data()[i] = marks.data()[i] != kInvalid;
        }
        return py::make_tuple(ArrayFromPlane(std::move(mask)), ArrayFromPlane(std::move(valid)));
      },
      py::arg("marks"), "The shadow mask (255, 0) and validity (1, 0) of final marks.");

  steps.def(
      "band_rows",
      [](std::int64_t memory, int width, int height, int workers) {
        return ClusterBandRows(memory, width, height, workers);
      },
      py::arg("memory"), py::arg("width"), py::arg("height"), py::arg("workers"),
      "The rows of a band: a step's working set within an eighth of a worker's memory, and four bands a worker.");
  steps.def(
      "parse_size",
      [](const std::string& text) {
        const std::optional<std::int64_t> size = ParseMemorySize(text);
        if (!size) throw py::value_error("not a size: " + text + " (say e.g. 512M or 2G)");
        return *size;
      },
      py::arg("text"), "'512M', '2G', '1.5G', '800000' (bytes) as bytes; ValueError else.");
  steps.def("format_bytes", &FormatBytes, py::arg("bytes"), "'1.5 GB' (powers of 1024).");
}

}  // namespace sd::python
