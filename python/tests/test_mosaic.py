"""shadowdetect.mosaic on a local cluster of two worker processes: a mosaic of
GeoTIFF tiles cut into hundreds of stripes gives the command line's mask,
byte for byte, with either method, also when a worker is killed part-way; a broken tile stops
the run with its reader's message and leaves nothing behind."""

import os
import signal
import subprocess
import sys

import pytest

from conftest import DATA_DIR, run_command_line

from osgeo import gdal  # noqa: E402  (python3-gdal, one of the project's packages)

from shadowdetect import mosaic  # noqa: E402
from shadowdetect._shadowdetect import mosaic_steps  # noqa: E402

TILE = 250
# A --memory of a few rows a stripe for the 1000-pixel-wide mosaic: the
# robust detection's stripes also hold the 134 rows its windows reach either side.
STRIPES = {"specified": "200K", "robust": "2M"}


def make_mosaic(folder, skip=(), nodata=None):
    """A VRT of the tiles of a 1000 x 1000 sample photograph, georeferenced;
    the tiles listed in `skip` are left out (no data there when `nodata`)."""
    gdal.UseExceptions()
    whole = str(folder / "whole.tif")
    gdal.Translate(whole, str(DATA_DIR / "aerial_ee_20cm_blocks_1000x1000.jpg"),
                   outputSRS="EPSG:3301", outputBounds=[540000, 6590200, 540200, 6590000])
    tiles = []
    for row in range(0, 1000, TILE):
        for column in range(0, 1000, TILE):
            if (row // TILE, column // TILE) in skip:
                continue
            tile = str(folder / f"tile_{row}_{column}.tif")
            gdal.Translate(tile, whole, srcWin=[column, row, TILE, TILE], creationOptions=["TILED=YES"])
            tiles.append(tile)
    path = str(folder / "mosaic.vrt")
    extra = {"VRTNodata": nodata, "outputBounds": [540000, 6590000, 540200, 6590200]} if nodata is not None else {}
    gdal.BuildVRT(path, tiles, **extra).FlushCache()
    return path, tiles


def single_machine_mask(picture, folder, memory, method="specified"):
    """The mask of `shadowdetect --mask`, in stripes with a small --memory or whole."""
    out = str(folder / f"single-{method}-{memory or 'whole'}.tif")
    options = ["--method", method] + (["--memory", memory] if memory else [])
    done = run_command_line(*options, "--mask", out, picture)
    assert done.returncode == 0, done.stderr
    return open(out, "rb").read()


@pytest.fixture(scope="module")
def tiles(tmp_path_factory):
    folder = tmp_path_factory.mktemp("mosaic")
    path, _ = make_mosaic(folder)
    return folder, path


@pytest.mark.parametrize("method", mosaic.METHODS)
@pytest.mark.parametrize("rows", [3, 64, 1000])
def test_any_stripe_height_gives_the_single_machine_mask(client, tiles, tmp_path, rows, method):
    folder, path = tiles
    out = tmp_path / "mask.tif"
    summary = mosaic.analyse_mosaic(client, path, str(out), rows=rows, method=method, log=None)
    assert summary.stripes == -(-1000 // rows)
    assert out.read_bytes() == single_machine_mask(path, folder, STRIPES[method], method)
    assert out.read_bytes() == single_machine_mask(path, folder, None, method)  # the in-memory analysis
    assert 0 < summary.shadow_pct < 100
    assert summary.bytes_moved > 0 and len(summary.worker_peaks) == 2


@pytest.mark.parametrize("method", mosaic.METHODS)
def test_pixels_without_data_and_polygons(client, tmp_path, method):
    path, _ = make_mosaic(tmp_path, skip={(1, 2), (3, 0)}, nodata=0)
    out, shapes = tmp_path / "mask.tif", tmp_path / "shadows.gpkg"
    summary = mosaic.analyse_mosaic(client, path, str(out), polygons=str(shapes), rows=7, method=method, log=None)
    assert out.read_bytes() == single_machine_mask(path, tmp_path, STRIPES[method], method)
    reference = tmp_path / "reference.gpkg"
    done = run_command_line("--method", method, "--polygons", str(reference), path)
    assert done.returncode == 0, done.stderr
    files = [gdal.OpenEx(str(p)) for p in (shapes, reference)]  # a layer lives as long as its file
    ours, theirs = (file.GetLayer(0) for file in files)
    assert summary.polygons == ours.GetFeatureCount() == theirs.GetFeatureCount() > 0
    assert sorted(f["pixels"] for f in ours) == sorted(f["pixels"] for f in theirs)


@pytest.mark.parametrize("method, rows, spared", [("specified", 25, 3 * 18), ("robust", 300, 0)])
def test_empty_canvas_is_spared_with_the_same_mask(client, tmp_path, method, rows, spared):
    # Two whole rows of tiles missing, rows 250 to 749: the 18 stripes of 25
    # rows within them with canvas 24 rows either side take the canvas's rows
    # in the 3 groups of passes between the first and the region passes (the
    # first spares them on the workers that read them). The robust detection reaches
    # 268 rows for that: its stripe of canvas (300 to 599) takes them only in
    # the first pass, where the worker reading it sees it empty.
    path, _ = make_mosaic(tmp_path, skip={(r, c) for r in (1, 2) for c in range(4)}, nodata=0)
    out = tmp_path / "mask.tif"
    summary = mosaic.analyse_mosaic(client, path, str(out), rows=rows, method=method, log=None)
    assert summary.canvas_stripes == spared
    assert out.read_bytes() == single_machine_mask(path, tmp_path, None, method)


def test_a_worker_killed_part_way_costs_time_not_the_result(client, tiles, tmp_path):
    folder, path = tiles
    out = tmp_path / "mask.tif"
    pids = client.run(os.getpid)
    killed = []

    def kill_one(name):
        if name == "Candidate regions" and not killed:
            victim = sorted(pids)[0]
            os.kill(pids[victim], signal.SIGKILL)
            killed.append(victim)

    mosaic.analyse_mosaic(client, path, str(out), rows=5, log=None, on_pass=kill_one)
    assert killed
    assert out.read_bytes() == single_machine_mask(path, folder, "200K")
    client.wait_for_workers(2, timeout=120)


def test_a_broken_tile_stops_the_run_naming_it_and_leaves_nothing(client, tmp_path):
    path, tiles = make_mosaic(tmp_path)
    broken = tiles[9]
    size = os.path.getsize(broken)
    with open(broken, "r+b") as file:  # the header stays, the pixels go
        file.truncate(size // 3)
    before = set(os.listdir(tmp_path))
    with pytest.raises(Exception) as failure:
        mosaic.analyse_mosaic(client, path, str(tmp_path / "mask.tif"), rows=16, log=None)
    assert os.path.basename(broken) in str(failure.value)
    assert set(os.listdir(tmp_path)) == before


def test_command_line(tiles, tmp_path):
    folder, path = tiles
    out = tmp_path / "mask.tif"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run(
        [sys.executable, "-m", "shadowdetect.mosaic", path, "--mask", str(out), "--rows", "100", "--memory", "1G"],
        capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    assert out.read_bytes() == single_machine_mask(path, folder, "200K")
    last = len(mosaic_steps.groups()) + 1  # the plan's groups of passes, then the writing
    for text in (f"pass {last} of {last}, Writing the mask", "per gigapixel", "peak memory of"):
        assert text in done.stderr

    usage = [["--help"], [path], [path, "--mask", str(out), "--rows", "0"], [path, "--mask", str(out), "--memory", "lots"],
             [path, "--mask", str(out), "--memory", "100M"], [path, "--mask", path]]
    for args in usage:
        done = subprocess.run([sys.executable, "-m", "shadowdetect.mosaic", *args], capture_output=True, text=True,
                              env=env, timeout=120)
        assert done.returncode == (0 if args == ["--help"] else 2), (args, done.stderr)

    done = subprocess.run([sys.executable, "-m", "shadowdetect.mosaic", str(tmp_path / "none.vrt"), "--mask",
                           str(out), "-q"], capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 1 and "none.vrt" in done.stderr and done.stdout == ""


def test_the_near_infrared_band_is_read_on_every_path(client, tmp_path):
    """A four-band orthophoto (red, green, blue, near infrared): the cluster's
    mask is the command line's, whole and in stripes, and detect() given the
    band's array finds the same."""
    import numpy as np
    import shadowdetect

    forest = str(DATA_DIR / "real" / "naip_1m_forest_rgbn.tif")
    out = tmp_path / "mask.tif"
    mosaic.analyse_mosaic(client, forest, str(out), rows=16, method="robust", nir_band=4, log=None)
    masks = []
    for memory in (None, "1M"):  # whole, and in stripes of a few dozen rows
        whole = tmp_path / f"cli-{memory}.tif"
        done = run_command_line("--method", "robust", "--nir-band", "4", "--mask", str(whole), forest,
                                *(["--memory", memory] if memory else []))
        assert done.returncode == 0, done.stderr
        masks.append(whole.read_bytes())
    assert out.read_bytes() == masks[0] == masks[1]

    dataset = gdal.Open(forest)
    bands = [dataset.GetRasterBand(b).ReadAsArray() for b in (1, 2, 3, 4)]
    found = shadowdetect.detect(np.dstack(bands[:3]), method="robust", nir=bands[3], pixel_metres=1.0)
    without = shadowdetect.detect(np.dstack(bands[:3]), method="robust", pixel_metres=1.0)
    expected = gdal.Open(str(tmp_path / "cli-None.tif")).ReadAsArray()
    assert np.array_equal(found.mask, expected)
    assert not np.array_equal(without.mask, expected)  # the band changes what is found
