"""The module on georeferenced rasters: read_raster's validity and
georeference, and detect(valid=...) on a raster with pixels without data
giving the command line's bytes."""

import numpy as np
import pytest

import shadowdetect
from conftest import DATA_DIR, run_command_line

COAST = DATA_DIR / "real" / "landsat_coast_clouds.tif"  # nodata 0 around a rotated scene
FOREST = DATA_DIR / "real" / "naip_1m_forest_rgbn.tif"  # red, green, blue, near infrared

# The command line's results as PNG (the pixels as they are, with no nodata
# value written over them) and the Detection fields they hold.
RESULTS = {"shadows": "detection", "ratio": "ratio", "mask": "mask", "marks": "marks",
           "compensated": "compensated", "edges": "edges", "detail": "detail"}

CASES = {
    "a nodata collar": (COAST, ["--method", "specified"], {}),
    "a nodata collar, robust": (COAST, ["--method", "robust"], {"nir": True}),
    "a near-infrared band, robust": (FOREST, ["--method", "robust", "--nir-band", "4"], {"nir_band": 4}),
}


@pytest.mark.parametrize("case", CASES)
def test_detect_with_the_rasters_validity_gives_the_command_lines_bytes(case, tmp_path):
    path, options, reading = CASES[case]
    method = options[1]
    outputs = [arg for kind in RESULTS
               for arg in ("-o" if kind == "shadows" else f"--{kind}", str(tmp_path / f"{kind}.png"))]
    done = run_command_line(str(path), *options, *outputs)
    assert done.returncode == 0, done.stderr

    raster = shadowdetect.read_raster(path, **reading)
    found = shadowdetect.detect(raster.rgb, valid=raster.valid, method=method, nir=raster.nir,
                                pixel_metres=raster.pixel_metres, compensate=True)
    for kind, field in RESULTS.items():
        expected = shadowdetect.read_picture(tmp_path / f"{kind}.png")
        if field not in ("detection", "compensated"):
            expected = expected[:, :, 0]  # an 8-bit gray picture reads as three equal channels
        assert np.array_equal(getattr(found, field), expected), (case, kind)
    by_mask = shadowdetect.compensate(raster.rgb, found.mask, valid=raster.valid)
    for field in ("compensated", "edges", "detail"):
        assert np.array_equal(getattr(by_mask, field), getattr(found, field)), (case, field)
    if method == "specified":  # the robust method's ratio field is its own darkness
        assert np.array_equal(shadowdetect.ratio_image(raster.rgb, valid=raster.valid), found.ratio)
    assert not found.mask[~raster.valid].any()
    assert (found.marks[~raster.valid] == 3).all()


def test_without_its_validity_the_collar_is_taken_for_shadow():
    raster = shadowdetect.read_raster(COAST)
    collar = ~raster.valid
    assert collar.sum() > 100_000
    assert np.count_nonzero(shadowdetect.detect(raster.rgb).mask[collar]) > collar.sum() // 2
    # The same validity as a uint8 array, and a validity in which every
    # pixel has data, which is no validity at all.
    as_bytes = shadowdetect.detect(raster.rgb, valid=raster.valid.astype(np.uint8) * 7)
    assert np.array_equal(as_bytes.marks, shadowdetect.detect(raster.rgb, valid=raster.valid).marks)
    rgb = raster.rgb[200:400, 300:500]
    assert np.array_equal(shadowdetect.detect(rgb, valid=np.ones(rgb.shape[:2], bool)).marks,
                          shadowdetect.detect(rgb).marks)


def test_read_raster_gives_the_pixels_validity_and_georeference(samples):
    from osgeo import gdal, osr

    raster = shadowdetect.read_raster(COAST)
    dataset = gdal.Open(str(COAST))
    bands = np.stack([dataset.GetRasterBand(b).ReadAsArray() for b in (1, 2, 3)], axis=2)
    assert np.array_equal(raster.rgb, bands)
    assert np.array_equal(raster.rgb, shadowdetect.read_picture(COAST))
    assert raster.valid.dtype == bool
    assert np.array_equal(raster.valid, (bands != 0).all(axis=2))  # nodata 0 in every band
    assert raster.transform == dataset.GetGeoTransform()
    assert osr.SpatialReference(raster.crs).IsSame(dataset.GetSpatialRef())
    assert raster.pixel_metres == pytest.approx(300.04, abs=0.01)
    assert raster.nir is None

    forest = shadowdetect.read_raster(FOREST, nir_band=4)
    assert np.array_equal(forest.nir, gdal.Open(str(FOREST)).GetRasterBand(4).ReadAsArray())
    reordered = shadowdetect.read_raster(FOREST, bands=(3, 2, 1))
    assert np.array_equal(reordered.rgb, forest.rgb[:, :, ::-1])

    picture = shadowdetect.read_raster(samples[0], nir=True)
    assert picture.valid.all() and picture.valid.shape == picture.rgb.shape[:2]
    assert (picture.transform, picture.crs, picture.nir, picture.pixel_metres) == (None, "", None, 0)


WRONG_READINGS = [
    ({"bands": (0, 1, 2)}, ValueError, "bands must be three band numbers"),
    ({"scale": (5, 5)}, ValueError, "scale must be (low, high) with low below high"),
    ({"scale": (0, float("nan"))}, ValueError, "scale must be"),
    ({"nir_band": 0}, ValueError, "nir_band must be a band number"),
    ({"bands": (1, 2, 9)}, OSError, "Cannot read file"),
]


@pytest.mark.parametrize("options, error, message", WRONG_READINGS)
def test_read_raster_refuses_options_out_of_range(options, error, message):
    with pytest.raises(error) as raised:
        shadowdetect.read_raster(COAST, **options)
    assert message in str(raised.value)


WRONG_VALIDITIES = [
    (np.ones((8, 8), np.float32), "The validity must be an array of dtype bool or uint8, not float32"),
    (np.ones((8, 9), bool), r"The validity must be an array of shape (8, 8), the picture's, not (8, 9)"),
    (np.ones((8, 8, 1), bool), "not (8, 8, 1)"),
]


@pytest.mark.parametrize("valid, message", WRONG_VALIDITIES)
def test_a_wrong_validity_raises_the_systems_message(valid, message):
    rgb = np.zeros((8, 8, 3), np.uint8)
    for function in (shadowdetect.detect, shadowdetect.ratio_image,
                     lambda rgb, valid: shadowdetect.compensate(rgb, rgb[:, :, 0], valid=valid)):
        with pytest.raises(TypeError) as raised:
            function(rgb, valid=valid)
        assert message in str(raised.value)
