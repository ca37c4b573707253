"""A result written as pieces of rows by several writers and assembled into
one Cloud-Optimized GeoTIFF: the same file for any cut, which GDAL reads as
the rows written, with their mask, overviews and georeference."""

import numpy as np
import pytest

from osgeo import gdal  # noqa: E402  (python3-gdal, one of the project's packages)

from shadowdetect._shadowdetect import cog_pieces  # noqa: E402

WIDTH, HEIGHT = 700, 1300

gdal.UseExceptions()


def mask_and_validity():
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    mask = np.where((x // 9 + y // 13) % 2 == 0, 255, 0).astype(np.uint8)
    valid = np.where(x < 40, 0, 1).astype(np.uint8)
    return mask, valid


def georeferenced_raster(path):
    """A small GeoTIFF whose georeference the result takes."""
    raster = gdal.GetDriverByName("GTiff").Create(str(path), 4, 4, 1)
    raster.SetGeoTransform([542000, 0.4, 0, 6590000, 0, -0.4])
    raster.SetProjection("EPSG:3301")
    raster = None


def write_in_pieces(folder, heights, mask, valid, name):
    pieces, top = [], 0
    for i, height in enumerate(heights):
        bottom = HEIGHT if i == len(heights) - 1 else top + height
        path = folder / f"{name}-{i}.piece"
        piece = cog_pieces.CogPiece(str(path), WIDTH, HEIGHT, top, bottom, keeps_validity=True, nodata=3)
        for start in range(top, bottom, 200):
            end = min(bottom, start + 200)
            piece.write(mask[start:end], valid[start:end])
        pieces.append((str(path), piece.finish()))
        top = bottom
    result = folder / f"{name}.tif"
    cog_pieces.assemble(str(result), pieces, georeference_of=str(folder / "grid.tif"), threads=2)
    return result


def test_any_cut_gives_one_file_that_gdal_reads_as_the_rows(tmp_path):
    georeferenced_raster(tmp_path / "grid.tif")
    mask, valid = mask_and_validity()
    files = [write_in_pieces(tmp_path, heights, mask, valid, f"cut{n}")
             for n, heights in enumerate([[HEIGHT], [512, 788], [1024, 276], [512, 512, 276]])]
    first = files[0].read_bytes()
    assert all(f.read_bytes() == first for f in files[1:])

    read = gdal.Open(str(files[0]))
    band = read.GetRasterBand(1)
    assert np.array_equal(band.ReadAsArray(), np.where(valid != 0, mask, 3))
    assert np.array_equal(band.GetMaskBand().ReadAsArray(), np.where(valid != 0, 255, 0))
    assert band.GetNoDataValue() == 3
    assert read.GetGeoTransform() == (542000, 0.4, 0, 6590000, 0, -0.4)
    assert "EST97" in read.GetProjection() or "Estonian" in read.GetProjection()
    assert band.GetOverviewCount() == 2
    overview = band.GetOverview(0)
    values = overview.ReadAsArray()[overview.GetMaskBand().ReadAsArray() != 0]
    assert set(np.unique(values)) <= {0, 255}


def test_colour_rows_are_red_green_blue(tmp_path):
    rng = np.random.default_rng(5)
    rgb = rng.integers(0, 256, (600, 530, 3), dtype=np.uint8)
    pieces = []
    for top, bottom in ((0, 512), (512, 600)):
        piece = cog_pieces.CogPiece(str(tmp_path / f"{top}.piece"), 530, 600, top, bottom, bands=3, codes=False)
        piece.write(rgb[top:bottom])
        pieces.append((str(tmp_path / f"{top}.piece"), piece.finish()))
    cog_pieces.assemble(str(tmp_path / "picture.tif"), pieces)
    read = gdal.Open(str(tmp_path / "picture.tif"))
    assert np.array_equal(np.moveaxis(read.ReadAsArray(), 0, -1), rgb)
    assert read.GetRasterBand(1).GetColorInterpretation() == gdal.GCI_RedBand
    assert read.GetRasterBand(1).GetOverviewCount() == 1


def test_rows_of_another_shape_or_a_misplaced_piece_are_refused(tmp_path):
    with pytest.raises(ValueError):
        cog_pieces.CogPiece(str(tmp_path / "p"), WIDTH, HEIGHT, 100, 612)
    piece = cog_pieces.CogPiece(str(tmp_path / "p"), WIDTH, HEIGHT, 0, 512)
    with pytest.raises(ValueError):
        piece.write(np.zeros((4, WIDTH + 1), np.uint8))
    with pytest.raises(OSError, match="the pieces do not make one picture"):
        piece.write(np.zeros((512, WIDTH), np.uint8))
        cog_pieces.assemble(str(tmp_path / "out.tif"), [(str(tmp_path / "p"), piece.finish())])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["p"]
