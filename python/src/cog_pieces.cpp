// The submodule cog_pieces: a worker compresses its rows of a result into a
// piece file and hands back the piece's description (bytes); the client
// assembles the one COG from the pieces, copying their compressed tiles
// (geo/cog_piece.h, geo/cog_assembler.h).
#include "python/src/cog_pieces.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "geo/cog_assembler.h"
#include "geo/cog_piece.h"
#include "geo/geo_picture.h"

namespace py = pybind11;

namespace sd::python {
namespace {

using Rows = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;

// Runs while Piece initializes shape_, so bad arguments raise ValueError before a piece is made.
// The range test on noData comes before the cast to a byte, which would otherwise turn 300 into
// 44. A given noData is passed on whatever codes and keepsValidity say.
geo::CogShape ShapeOf(int width, int height, int bands, bool keepsValidity, bool codes, std::optional<int> noData) {
  if (bands != 1 && bands != 3) throw py::value_error("bands must be 1 or 3");
  if (width < 1 || height < 1) throw py::value_error("width and height must be at least 1");
  if (noData && (*noData < 0 || *noData > 255)) throw py::value_error("nodata must be a byte");
  return {width,
          height,
          bands,
          keepsValidity,
          codes ? geo::Overviews::kNearest : geo::Overviews::kAveraged,
          noData ? geo::CodesNoData(static_cast<std::uint8_t>(*noData)) : std::nullopt};
}

// One fewer than the threads asked for: 4 gives 3, and 1 gives 0. Zero or a negative number stands
// for UsableCores(), again less one.
int Workers(int threads) { return (threads > 0 ? threads : UsableCores()) - 1; }

// Binds one geo::CogPiece to Python. The shape is fixed at construction, and each Write checks its
// arrays against it before any pixel is read; Finish follows the last Write.
class Piece {
 public:
  Piece(const std::string& path, int width, int height, int top, int bottom, int bands, bool keepsValidity, bool codes,
        std::optional<int> noData, int threads)
      : shape_(ShapeOf(width, height, bands, keepsValidity, codes, noData)) {
    // Pieces meet on tile borders, and only the one ending at the picture's height may stop inside
    // a tile. With a height of 1300, rows 512 to 1300 pass because bottom is the height, while 512
    // to 1000 are refused. As bottom is at most height and above top, top lies inside the picture
    // too.
    if (top < 0 || top % geo::kCogTile != 0 || bottom <= top || bottom > height ||
        (bottom % geo::kCogTile != 0 && bottom != height))
      throw py::value_error("top must be a multiple of 512, bottom too or the height, below it");
    // The optional lets the piece be built here, after the range check, rather than in the
    // initializer list before it.
    piece_.emplace(path, shape_, top, bottom, Workers(threads));
  }

  // The Rows type makes pybind11 hand over contiguous uint8 data, converting other arrays first,
  // so plain pointers can walk the pixels without strides.
  void Write(const Rows& rows, const std::optional<Rows>& valid) {
    const bool colour = shape_.bands == 3;
    // The number of dimensions is tested first, as shape(1) and shape(2) may only be asked of an
    // array that has them.
    if (rows.ndim() != (colour ? 3 : 2) || rows.shape(1) != shape_.width || (colour && rows.shape(2) != 3))
      throw py::value_error(std::string("rows must be a uint8 array of shape (n, ") + std::to_string(shape_.width) +
                            (colour ? ", 3)" : ")"));
    const int count = static_cast<int>(rows.shape(0));
    if (valid && (valid->ndim() != 2 || valid->shape(0) != count || valid->shape(1) != shape_.width))
      throw py::value_error("valid must be a uint8 array of the rows' height and width");
    // Other Python threads may run during the copying and compressing. The checks stand above this
    // line because raising a Python error needs the interpreter lock; below it only raw pointers
    // and C++ objects are used.
    py::gil_scoped_release released;
    const std::uint8_t* pixels = rows.data();
    if (colour) {  // red, green, blue as the writer's blue, green, red
      bgr_.resize(static_cast<std::size_t>(count) * shape_.width * 3);
      // Swaps the outer two bytes of each pixel: 10, 20, 30 becomes 30, 20, 10. The result goes to
      // a buffer of its own, so the caller's array stays unchanged.
      for (std::size_t i = 0; i < bgr_.size(); i += 3) {
        bgr_[i] = pixels[i + 2];
        bgr_[i + 1] = pixels[i + 1];
        bgr_[i + 2] = pixels[i];
      }
      pixels = bgr_.data();
    }
    piece_->WriteRows(count, pixels, valid ? valid->data() : nullptr);
  }

  py::bytes Finish() {
    // Declared outside the inner block, which ends the lock's release: creating the py::bytes
    // below needs the lock held again, while finishing the piece does not.
    std::string description;
    {
      py::gil_scoped_release released;
      description = piece_->Finish().Serialize();
    }
    return py::bytes(description);
  }

 private:
  geo::CogShape shape_;
  std::optional<geo::CogPiece> piece_;
  // Kept between calls so that bands of equal size reuse its memory; a one-band piece leaves it
  // empty.
  std::vector<std::uint8_t> bgr_;
};

void Assemble(const std::string& path, const std::vector<std::pair<std::string, py::bytes>>& pieces,
              const std::optional<std::string>& georeferenceOf, int threads) {
  AssemblePieces(path, pieces, georeferenceOf ? geo::GeoreferenceOfFile(*georeferenceOf) : geo::Georeference(),
                 threads);
}

}  // namespace

// Entry i of paths and entry i of descriptions belong to the same piece, in the caller's order.
// The Python bytes are copied into strings while the lock is held, so that parsing and assembling
// can run without it.
void AssemblePieces(const std::string& path, const std::vector<std::pair<std::string, py::bytes>>& pieces,
                    const geo::Georeference& georeference, int threads) {
  std::vector<std::string> paths;
  std::vector<std::string> bytes;
  for (const auto& [piecePath, description] : pieces) {
    paths.push_back(piecePath);
    bytes.push_back(description);
  }
  py::gil_scoped_release released;
  std::vector<geo::CogPieceDescription> descriptions;
  for (const std::string& b : bytes) descriptions.push_back(geo::CogPieceDescription::Parse(b));
  geo::CogAssembler(path, georeference, Workers(threads)).Write(paths, descriptions);
}

void RegisterCogPieces(py::module_& m) {
  py::module_ pieces = m.def_submodule(
      "cog_pieces", "A Cloud-Optimized GeoTIFF written in pieces of rows by workers, assembled in one file.");
  py::class_<Piece>(pieces, "CogPiece",
                    "Rows [top, bottom) of a width x height result, compressed into a piece file as they come.")
      .def(py::init<const std::string&, int, int, int, int, int, bool, bool, std::optional<int>, int>(),
           py::arg("path"), py::arg("width"), py::arg("height"), py::arg("top"), py::arg("bottom"), py::kw_only(),
           py::arg("bands") = 1, py::arg("keeps_validity") = false, py::arg("codes") = true,
           py::arg("nodata") = py::none(), py::arg("threads") = 0,
           "top a multiple of 512, bottom too or the height. codes: overviews of the nearest pixel (a mask, "
           "marks), else averaged; nodata: what a code pixel without data holds (with keeps_validity).")
      .def("write", &Piece::Write, py::arg("rows"), py::arg("valid") = py::none(),
           "The next rows: uint8 (n, width) gray or (n, width, 3) red, green, blue; valid: uint8 (n, width), 0 "
           "for no data.")
      .def("finish", &Piece::Finish, "After the last row: the piece file appears; returns its description.");
  // Goes out as a plain int, the form in which the nodata argument takes it back.
  pieces.attr("CODES_NODATA") = static_cast<int>(*geo::kCodesNoData);
  pieces.def("assemble", &Assemble, py::arg("path"), py::arg("pieces"), py::kw_only(),
             py::arg("georeference_of") = py::none(), py::arg("threads") = 0,
             "Writes the COG at path from [(piece path, description), ...] in the order of their rows, with the "
             "georeference of the raster georeference_of (None: none).");
}

}  // namespace sd::python
