// The steps of the stripe analysis for shadowdetect.mosaic, which spreads
// the stripes of one picture over the processes of a Dask cluster: each
// step on numpy arrays and plain bytes that the cluster moves and keeps,
// the joins and the result files on the client. The GIL is released around
// the work, so that a worker's threads run steps side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/plane_memory.h"
#include "geo/row_sinks.h"
#include "geo/row_sources.h"
#include "geo/shadow_polygons.h"
#include "python/src/mosaic_steps.h"
#include "python/src/picture_arrays.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_smooth.h"
#include "ratio/structure_tensor.h"
#include "shadow/shadow_detect.h"
#include "stripes/region_steps.h"
#include "stripes/stripe_ratio.h"

namespace py = pybind11;

namespace sd::python {
namespace {

using Plane = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;
using Counts = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using Bands = std::optional<std::array<int, 3>>;
using Scale = std::optional<std::pair<double, double>>;

geo::RasterOptions OptionsOf(const Bands& bands, const Scale& scale) {
  geo::RasterOptions options;
  options.bands = bands;
  if (scale) options.scale = geo::SampleRange{scale->first, scale->second};
  return options;
}

// A (rows, width) plane of the caller's, checked.
const std::uint8_t* RowsOf(const Plane& plane, int rows, int width, const char* what) {
  if (plane.ndim() != 2 || plane.shape(0) != rows || plane.shape(1) != width) {
    throw py::value_error(std::string(what) + " must be a uint8 array of shape (" + std::to_string(rows) + ", " +
                          std::to_string(width) + ")");
  }
  return plane.data();
}

int WidthOf(const Plane& plane) {
  if (plane.ndim() != 2) throw py::value_error("a stripe's planes are uint8 arrays of shape (rows, width)");
  return static_cast<int>(plane.shape(1));
}

int RowsOfPlane(const Plane& plane) {
  if (plane.ndim() != 2) throw py::value_error("a stripe's planes are uint8 arrays of shape (rows, width)");
  return static_cast<int>(plane.shape(0));
}

RowRange CheckedRows(int first, int last, int height) {
  if (first < 0 || last <= first || last > height) throw py::value_error("rows outside the picture");
  return {first, last};
}

template <typename T, std::size_t N>
py::array_t<std::int64_t> CountsArray(const std::array<T, N>& counts) {
  py::array_t<std::int64_t> out(N);
  for (std::size_t i = 0; i < N; ++i) out.mutable_data()[i] = counts[i];
  return out;
}

template <typename Histogram>
Histogram HistogramOf(const Counts& counts) {
  Histogram histogram{};
  if (counts.ndim() != 1 || counts.shape(0) != static_cast<py::ssize_t>(histogram.size()))
    throw py::value_error("a histogram has 256 counts");
  for (std::size_t i = 0; i < histogram.size(); ++i) histogram[i] = counts.data()[i];
  return histogram;
}

// The source's rows [first, last): pixels (blue, green, red) and marks
// holding the validity (0 none, 1 data).
struct SourceBand {
  BytePlane bgr, marks;
};

SourceBand ReadBand(const std::string& path, const geo::RasterOptions& options, int first, int last) {
  geo::OpenedRows opened = geo::OpenRowSource(path, options);
  RowSource& source = *opened.rows;
  const RowRange rows = CheckedRows(first, last, source.Height());
  SourceBand band{BytePlane::Unfilled(3 * source.Width(), rows.Count()), BytePlane::Unfilled(source.Width(), rows.Count())};
  band.marks.Fill(1);
  source.SkipRows(rows.first);
  source.ReadRows(rows.Count(), band.bgr.Data(), source.HasValidity() ? band.marks.Data() : nullptr);
  return band;
}

// A stripe's planes as the region steps take them, with the padding rows.
LoadedStripe StripeOf(const Plane& marks, const Plane* ratio, const Plane* luma, int first, int height) {
  const int width = WidthOf(marks), rows = RowsOfPlane(marks);
  LoadedStripe stripe = EmptyStripe(CheckedRows(first, first + rows, height), height, width, ratio, luma);
  std::memcpy(stripe.marks.Row(stripe.top), marks.data(), marks.size());
  if (ratio) std::memcpy(stripe.ratio.Row(stripe.top), RowsOf(*ratio, rows, width, "ratio"), ratio->size());
  if (luma) std::memcpy(stripe.luma.Row(stripe.top), RowsOf(*luma, rows, width, "luma"), luma->size());
  return stripe;
}

// The stripe's marks without the padding, as a new array.
BytePlane MarksOf(const LoadedStripe& stripe) {
  BytePlane marks = BytePlane::Unfilled(stripe.marks.Width(), stripe.rows.Count());
  std::memcpy(marks.Data(), stripe.marks.Row(stripe.top), marks.Size());
  return marks;
}

// A region stage on one stripe: (new marks, border pieces).
template <typename Step>
py::tuple RunStage(const Plane& marks, const Plane* ratio, const Plane* luma, int first, int height, Step step) {
  LoadedStripe stripe = StripeOf(marks, ratio, luma, first, height);
  std::string pieces;
  {
    py::gil_scoped_release released;
    pieces = SavePieces(step(stripe));
  }
  return py::make_tuple(ArrayFromPlane(MarksOf(stripe)), py::bytes(pieces));
}

// The picture the mosaic analysis reads, opened on the client: its size,
// the options every worker reads it with, and its georeference for the
// result files.
class Mosaic {
 public:
  Mosaic(const std::string& path, const Bands& bands, const Scale& scale) : path_(path) {
    py::gil_scoped_release released;
    options_ = geo::FixedRasterOptions(path, OptionsOf(bands, scale));
    opened_ = geo::OpenRowSource(path, options_);
    CheckRatioImageSize(opened_.rows->Width(), opened_.rows->Height());
  }
  int Width() const { return opened_.rows->Width(); }
  int Height() const { return opened_.rows->Height(); }
  bool HasValidity() const { return opened_.rows->HasValidity(); }
  Bands BandsInUse() const { return options_.bands; }
  Scale ScaleInUse() const {
    if (!options_.scale) return std::nullopt;
    return std::pair(options_.scale->low, options_.scale->high);
  }
  const geo::Georeference& GeoreferenceOf() const { return opened_.georeference; }

 private:
  std::string path_;
  geo::RasterOptions options_;
  geo::OpenedRows opened_;
};

// A gray result file of the mosaic's size written band by band.
class GrayWriter {
 public:
  GrayWriter(const std::string& path, const Mosaic& mosaic, bool keepsValidity)
      : width_(mosaic.Width()),
        sink_(geo::CreateRowSink(path, mosaic.Width(), mosaic.Height(), PixelFormat::Indexed8, mosaic.GeoreferenceOf(),
                                 keepsValidity)) {}
  void Write(const Plane& gray, const std::optional<Plane>& valid) {
    const int rows = RowsOfPlane(gray);
    RowsOf(gray, rows, width_, "gray");
    if (valid) RowsOf(*valid, rows, width_, "valid");
    py::gil_scoped_release released;
    sink_->WriteRows(rows, gray.data(), valid ? valid->data() : nullptr);
  }
  void Commit() {
    py::gil_scoped_release released;
    sink_->Commit();
  }

 private:
  int width_;
  std::unique_ptr<RowSink> sink_;
};

}  // namespace

void RegisterMosaicSteps(py::module_& m) {
  py::module_ steps = m.def_submodule(
      "mosaic_steps", "The steps of the analysis of one picture in stripes, for shadowdetect.mosaic.");
  steps.attr("SMOOTHING_HALO") = kSmoothingHalo;
  steps.attr("NO_ENERGY_YET") = kNoEnergyYet;

  py::class_<Mosaic>(steps, "Mosaic", "The picture, opened on the client.")
      .def(py::init<const std::string&, const Bands&, const Scale&>(), py::arg("path"), py::arg("bands") = py::none(),
           py::arg("scale") = py::none())
      .def_property_readonly("width", &Mosaic::Width)
      .def_property_readonly("height", &Mosaic::Height)
      .def_property_readonly("has_validity", &Mosaic::HasValidity)
      .def_property_readonly("bands", &Mosaic::BandsInUse, "The bands every worker reads (None: the default).")
      .def_property_readonly("scale", &Mosaic::ScaleInUse, "The sample range every worker maps (None: bytes).")
      .def(
          "write_polygons",
          [](const Mosaic& mosaic, const std::string& path, const std::string& maskPath, std::int64_t minPixels) {
            py::gil_scoped_release released;
            return geo::WriteShadowPolygonsOfFile(path, maskPath, mosaic.GeoreferenceOf(), minPixels).polygons;
          },
          py::arg("path"), py::arg("mask_path"), py::arg("min_pixels") = 0,
          "Writes the polygons of the mask file written for this picture; returns their number.");

  py::class_<GrayWriter>(steps, "GrayWriter", "A gray result file of the picture's size, written band by band.")
      .def(py::init<const std::string&, const Mosaic&, bool>(), py::arg("path"), py::arg("mosaic"),
           py::arg("keeps_validity"))
      .def("write", &GrayWriter::Write, py::arg("gray"), py::arg("valid") = py::none())
      .def("commit", &GrayWriter::Commit);

  steps.def(
      "release_freed_memory", [] { plane_memory::ReleaseFreedMemory(); },
      "Gives the memory that keep_freed_memory() kept back to the system.");

  steps.def(
      "count_ratios",
      [](const std::string& path, const Bands& bands, const Scale& scale, int first, int last, int threads) {
        RatioCounts counts;
        {
          py::gil_scoped_release released;
          SourceBand band = ReadBand(path, OptionsOf(bands, scale), first, last);
          ExamineRows(band.bgr.Data(), band.marks.Data(), band.marks.Width(), band.marks.Height(), threads, nullptr,
                      &counts);
        }
        return py::make_tuple(CountsArray(counts.histogram), counts.validPixels);
      },
      py::arg("path"), py::arg("bands"), py::arg("scale"), py::arg("first"), py::arg("last"), py::arg("threads"),
      "The ratio histogram of rows [first, last) and their pixels with data.");

  steps.def(
      "ratio_threshold",
      [](const Counts& histogram, std::int64_t validPixels) {
        return RatioThreshold(HistogramOf<WideRatioHistogram>(histogram), validPixels);
      },
      py::arg("histogram"), py::arg("valid_pixels"));

  steps.def(
      "prepare_rows",
      [](const std::string& path, const Bands& bands, const Scale& scale, int first, int last, float threshold,
         int threads) {
        BytePlane mapped, luma;
        SourceBand band;
        {
          py::gil_scoped_release released;
          band = ReadBand(path, OptionsOf(bands, scale), first, last);
          const int width = band.marks.Width(), rows = band.marks.Height();
          mapped = BytePlane::Unfilled(width, rows);
          luma = BytePlane::Unfilled(width, rows);
          ExamineRows(band.bgr.Data(), band.marks.Data(), width, rows, threads, luma.Data(), nullptr);
          MapRows(band.bgr.Data(), width, rows, threshold, threads, mapped.Data());
        }
        return py::make_tuple(ArrayFromPlane(std::move(mapped)), ArrayFromPlane(std::move(luma)),
                              ArrayFromPlane(std::move(band.marks)));
      },
      py::arg("path"), py::arg("bands"), py::arg("scale"), py::arg("first"), py::arg("last"), py::arg("threshold"),
      py::arg("threads"), "The mapped ratios, luma and first marks of rows [first, last).");

  const auto bandOf = [](const Plane& window, int windowFirst, int height) {
    const RowRange rows = CheckedRows(windowFirst, windowFirst + RowsOfPlane(window), height);
    return MappedBand{window.data(), rows, WidthOf(window), height};
  };
  const auto checkWindow = [](const MappedBand& band, RowRange rows) {
    if (band.window.first > std::max(0, rows.first - kSmoothingHalo) ||
        band.window.last < std::min(band.height, rows.last + kSmoothingHalo))
      throw py::value_error("the window must hold the rows within SMOOTHING_HALO of the stripe");
  };

  steps.def(
      "largest_energy",
      [=](const Plane& window, int windowFirst, int height, int first, int last, int threads) {
        const MappedBand band = bandOf(window, windowFirst, height);
        const RowRange rows = CheckedRows(first, last, height);
        checkWindow(band, rows);
        py::gil_scoped_release released;
        return LargestEnergyOfBand(band, rows, kNoEnergyYet, threads);
      },
      py::arg("window"), py::arg("window_first"), py::arg("height"), py::arg("first"), py::arg("last"),
      py::arg("threads"), "The largest edge energy of rows [first, last), from their mapped rows and halo.");

  steps.def("energy_scale", &EnergyScale, py::arg("largest"));

  steps.def(
      "smooth_rows",
      [=](const Plane& window, int windowFirst, int height, int first, int last, float scale, const Plane& marks,
          int threads) {
        const MappedBand band = bandOf(window, windowFirst, height);
        const RowRange rows = CheckedRows(first, last, height);
        checkWindow(band, rows);
        const std::uint8_t* marksData = RowsOf(marks, rows.Count(), band.width, "marks");
        BytePlane ratio = BytePlane::Unfilled(band.width, rows.Count());
        WideHistogram histogram{};
        {
          py::gil_scoped_release released;
          SmoothBand(band, rows, scale, marksData, threads, ratio.Data(), histogram);
        }
        return py::make_tuple(ArrayFromPlane(std::move(ratio)), CountsArray(histogram));
      },
      py::arg("window"), py::arg("window_first"), py::arg("height"), py::arg("first"), py::arg("last"),
      py::arg("scale"), py::arg("marks"), py::arg("threads"),
      "The ratio image of rows [first, last) and the histogram of its pixels with data.");

  steps.def(
      "global_threshold",
      [](const Counts& histogram, std::int64_t validPixels) {
        return GlobalThreshold(HistogramOf<WideHistogram>(histogram), validPixels);
      },
      py::arg("histogram"), py::arg("valid_pixels"));

  steps.def(
      "candidate_step",
      [](const Plane& marks, const Plane& ratio, int first, int height, int threshold, int threads) {
        return RunStage(marks, &ratio, nullptr, first, height,
                        [&](LoadedStripe& stripe) { return CandidateStep(stripe, height, threshold, threads); });
      },
      py::arg("marks"), py::arg("ratio"), py::arg("first"), py::arg("height"), py::arg("threshold"),
      py::arg("threads"));

  steps.def(
      "rejected_step",
      [](const Plane& marks, const Plane& ratio, int first, int height, const std::vector<int>& levels, int threads) {
        return RunStage(marks, &ratio, nullptr, first, height,
                        [&](LoadedStripe& stripe) { return RejectedStep(stripe, height, levels, threads); });
      },
      py::arg("marks"), py::arg("ratio"), py::arg("first"), py::arg("height"), py::arg("levels"), py::arg("threads"));

  steps.def(
      "surround_step",
      [](const Plane& marks, const Plane& ratio, const Plane& luma, int first, int height,
         const std::vector<int>& levels, int threads) {
        return RunStage(marks, &ratio, &luma, first, height,
                        [&](LoadedStripe& stripe) { return SurroundStep(stripe, height, levels, threads); });
      },
      py::arg("marks"), py::arg("ratio"), py::arg("luma"), py::arg("first"), py::arg("height"), py::arg("levels"),
      py::arg("threads"));

  py::class_<RefineJoin>(steps, "RefineJoin", "The border pieces of a refinement stage joined into regions.")
      .def(py::init([](const std::string& mode) {
             if (mode == "reject") return RefineJoin(RefineMode::kRejectBelowThreshold);
             if (mode == "reaccept") return RefineJoin(RefineMode::kReacceptAboveLevel);
             throw py::value_error("mode is 'reject' or 'reaccept'");
           }),
           py::arg("mode"))
      .def(
          "add_stripe",
          [](RefineJoin& join, int first, int last, int height, int width, const py::bytes& pieces) {
            join.AddStripe(CheckedRows(first, last, height), height, LoadPieces(std::string(pieces), width));
          },
          py::arg("first"), py::arg("last"), py::arg("height"), py::arg("width"), py::arg("pieces"))
      .def("levels_of", &RefineJoin::LevelsOf, py::arg("stripe"));

  py::class_<TestedJoin>(steps, "TestedJoin", "The border pieces of the tested regions joined into regions.")
      .def(py::init<>())
      .def(
          "add_stripe",
          [](TestedJoin& join, int first, int last, int height, int width, const py::bytes& pieces) {
            join.AddStripe(CheckedRows(first, last, height), height, LoadPieces(std::string(pieces), width));
          },
          py::arg("first"), py::arg("last"), py::arg("height"), py::arg("width"), py::arg("pieces"))
      .def_property_readonly("piece_count", &TestedJoin::PieceCount)
      .def("regions_of", &TestedJoin::RegionsOf, py::arg("stripe"))
      .def(
          "border_state",
          [](TestedJoin& join, int width, int height) { return py::bytes(BorderSurround(width, height, join.Boxes()).Save()); },
          py::arg("width"), py::arg("height"), "The surround sums before the first row, as bytes.");

  steps.def(
      "border_rows",
      [](const py::bytes& state, const Plane& marks, const Plane& luma, int first, int height,
         const std::vector<int>& regions, int threads) {
        LoadedStripe stripe = StripeOf(marks, nullptr, &luma, first, height);
        std::string before(state), after;
        {
          py::gil_scoped_release released;
          BorderSurround border = BorderSurround::Load(before);
          FeedBorderRows(stripe, height, regions, border, threads);
          after = border.Save();
        }
        return py::bytes(after);
      },
      py::arg("state"), py::arg("marks"), py::arg("luma"), py::arg("first"), py::arg("height"), py::arg("regions"),
      py::arg("threads"), "The surround sums after the stripe's rows.");

  steps.def(
      "border_verdicts",
      [](const py::bytes& state) { return BorderSurround::Load(std::string(state)).Verdicts(); }, py::arg("state"),
      "Per region, 1 where the region is taken back.");

  steps.def(
      "final_rows",
      [](const Plane& marks, int first, int height, const std::vector<std::uint8_t>& accepted, int threads) {
        LoadedStripe stripe = StripeOf(marks, nullptr, nullptr, first, height);
        BytePlane mask = BytePlane::Unfilled(stripe.marks.Width(), stripe.rows.Count());
        BytePlane valid = BytePlane::Unfilled(stripe.marks.Width(), stripe.rows.Count());
        std::int64_t shadowPixels = 0;
        {
          py::gil_scoped_release released;
          PaintAcceptedPieces(stripe, height, accepted, threads);
          const std::uint8_t* final = stripe.marks.Row(stripe.top);
          for (std::size_t i = 0; i < mask.Size(); ++i) {
            const bool shadow = IsShadowMark(final[i]);
            mask.Data()[i] = shadow ? 255 : 0;
            valid.Data()[i] = final[i] != kInvalid;
            shadowPixels += shadow;
          }
        }
        return py::make_tuple(ArrayFromPlane(std::move(mask)), ArrayFromPlane(std::move(valid)), shadowPixels);
      },
      py::arg("marks"), py::arg("first"), py::arg("height"), py::arg("accepted"), py::arg("threads"),
      "The shadow mask (255, 0) and validity (1, 0) of the stripe, and its shadow pixels.");
}

}  // namespace sd::python
