"""Shadow detection in colour pictures: see help(shadowdetect)."""

import os
from typing import Literal, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, os.PathLike[str]]
_Bytes = npt.NDArray[np.uint8]
_Format = Literal["tif", "png", "bmp", "jpg"]

class Detection:
    """The result of detect(): four numpy arrays of the picture's height and width."""

    @property
    def mask(self) -> _Bytes:
        """uint8 (H, W): 255 where a shadow was found, else 0."""
    @property
    def marks(self) -> _Bytes:
        """uint8 (H, W): the final mark code of every pixel (1, 2 shadow; 0, 3 no data, 255 not)."""
    @property
    def ratio(self) -> _Bytes:
        """uint8 (H, W): the ratio image, in which shadows are bright."""
    @property
    def detection(self) -> _Bytes:
        """uint8 (H, W, 3), red, green, blue: the picture with every shadow pixel white."""
    @property
    def compensated(self) -> _Bytes | None:
        """With compensate=True: uint8 (H, W, 3), the picture with its shadows compensated."""
    @property
    def edges(self) -> _Bytes | None:
        """With compensate=True: uint8 (H, W), 0 on every shadow region's boundary, 255 elsewhere."""
    @property
    def detail(self) -> _Bytes | None:
        """With compensate=True: uint8 (H, W), 255 shadow, 128 expansion ring, 0 the rest."""

class Compensation:
    """The result of compensate(): three numpy arrays."""

    @property
    def compensated(self) -> _Bytes:
        """uint8 (H, W, 3), red, green, blue: the picture with its shadows compensated."""
    @property
    def edges(self) -> _Bytes:
        """uint8 (H, W): 0 on every shadow region's boundary, 255 elsewhere."""
    @property
    def detail(self) -> _Bytes:
        """uint8 (H, W): 255 shadow, 128 expansion ring, 0 the rest."""

class Raster:
    """The result of read_raster(): a picture with what the command line reads beside it."""

    @property
    def rgb(self) -> _Bytes:
        """uint8 (H, W, 3), red, green, blue."""
    @property
    def valid(self) -> npt.NDArray[np.bool_]:
        """bool (H, W): True where the pixel has data."""
    @property
    def transform(self) -> Optional[tuple[float, float, float, float, float, float]]:
        """GDAL's geotransform (rasterio: Affine.from_gdal(*transform)), or None."""
    @property
    def crs(self) -> str:
        """The WKT of the transform's coordinate reference system; '' when unknown."""
    @property
    def nir(self) -> _Bytes | None:
        """With nir=True: uint8 (H, W), the near-infrared band, or None without one."""
    @property
    def pixel_metres(self) -> float:
        """The ground size of a pixel in metres by a projected georeference, else 0."""

class Processed:
    """What process_file() wrote for one picture."""

    @property
    def paths(self) -> list[str]:
        """The files written: NAME.shadows.EXT, then .ratio, .mask, .marks and .shadows.gpkg where asked for."""
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def shadow_pct(self) -> float:
        """The share of shadow pixels, in percent."""

class Score:
    """The figures of one picture, or of the set ('ALL'), in percent; None where undefined."""

    @property
    def picture(self) -> str: ...
    @property
    def width(self) -> Optional[int]: ...
    @property
    def height(self) -> Optional[int]: ...
    @property
    def truth_shadow_pct(self) -> float: ...
    @property
    def pred_shadow_pct(self) -> float: ...
    @property
    def ber(self) -> Optional[float]: ...
    @property
    def shadow_error(self) -> Optional[float]: ...
    @property
    def nonshadow_error(self) -> Optional[float]: ...

class Evaluation:
    """The result of evaluate(), the figures of `shadowdetect eval`."""

    @property
    def pictures(self) -> list[Score]: ...
    @property
    def all(self) -> Score: ...
    @property
    def mean_ber(self) -> Optional[float]: ...
    @property
    def mean_ber_pictures(self) -> int: ...
    @property
    def errors(self) -> dict[str, str]:
        """{picture: message} for each picture that could not be scored."""
    @property
    def table(self) -> str: ...
    @property
    def csv(self) -> str: ...

def detect(
    rgb: npt.ArrayLike,
    threads: int = 0,
    *,
    valid: Optional[npt.ArrayLike] = None,
    bands_first: bool = False,
    compensate: bool = False,
    method: str = "specified",
    nir: Optional[npt.ArrayLike] = None,
    pixel_metres: float = 0.0,
) -> Detection:
    """Finds the shadows of a uint8 (H, W, 3) RGB array, or (3, H, W) with bands_first=True.

    valid: bool or uint8 (H, W), True where a pixel has data (Raster.valid); the others are never
    shadow and left out of every statistic. compensate=True also fills compensated, edges and
    detail. method: "specified" or "robust";
    nir: with "robust", the near-infrared band, uint8 (H, W); pixel_metres: the ground size of a pixel.

    Raises TypeError for another dtype or shape, ValueError below 5 x 5 pixels.
    """

def ratio_image(
    rgb: npt.ArrayLike, threads: int = 0, *, valid: Optional[npt.ArrayLike] = None, bands_first: bool = False
) -> _Bytes:
    """The ratio image (H, W) of a picture, as for detect()."""

def compensate(
    rgb: npt.ArrayLike,
    mask: npt.ArrayLike,
    threads: int = 0,
    *,
    valid: Optional[npt.ArrayLike] = None,
    bands_first: bool = False,
) -> Compensation:
    """The shadows of `mask` (uint8 (H, W), nonzero = shadow) compensated in the picture."""

def read_picture(path: _Path) -> _Bytes:
    """A picture file or any GDAL raster as a uint8 (H, W, 3) RGB array. Raises OSError."""

def read_raster(
    path: _Path,
    *,
    bands: Optional[tuple[int, int, int]] = None,
    scale: Optional[tuple[float, float]] = None,
    nir: bool = False,
    nir_band: Optional[int] = None,
) -> Raster:
    """A picture file or GDAL raster with its validity, geotransform and CRS, as the command line reads it.

    bands, scale, nir_band: as shadowdetect --bands, --scale, --nir-band. Raises OSError, ValueError.
    """

def output_paths(
    inputs: Sequence[_Path],
    out_dir: _Path,
    *,
    ratio: bool = False,
    mask: bool = False,
    marks: bool = False,
    polygons: bool = False,
    format: Optional[_Format] = None,
) -> list[list[str]]:
    """The files `shadowdetect --out-dir` writes for each input. Raises ValueError when they clash."""

def process_file(
    input: _Path,
    out_dir: _Path,
    *,
    ratio: bool = False,
    mask: bool = False,
    marks: bool = False,
    polygons: bool = False,
    format: Optional[_Format] = None,
    min_pixels: int = 0,
    threads: int = 0,
    method: str = "specified",
) -> Processed:
    """What `shadowdetect --out-dir OUT_DIR INPUT` does. Raises OSError, ValueError."""

def evaluate(
    pictures: Sequence[_Path],
    truth: _Path,
    *,
    truth_suffix: str = "",
    pred: Optional[_Path] = None,
    pred_suffix: str = "",
    threshold: int = 127,
    threads: int = 0,
    method: str = "specified",
) -> Evaluation:
    """The balanced error rates of `shadowdetect eval`."""

def keep_freed_memory() -> None:
    """Keeps freed memory in the process for the next picture, as the command line does."""

__all__: list[str]
