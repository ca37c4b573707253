"""The module against the command line: the same bytes for the same pixels,
whatever the array's layout; the errors as Python exceptions."""

import ast
import filecmp
import pathlib
import threading

import numpy as np
import pytest

import shadowdetect
from conftest import run_command_line


KINDS = ("shadows", "ratio", "mask", "marks")  # the files of --out-dir --ratio --mask --marks


def write_pgm(path: pathlib.Path, plane: np.ndarray) -> None:
    height, width = plane.shape
    path.write_bytes(b"P5\n%d %d\n255\n" % (width, height) + plane.astype(np.uint8).tobytes())


def test_detect_and_process_file_give_the_command_lines_bytes(samples, command_line_results, tmp_path):
    for picture in samples:
        expected = {kind: command_line_results / f"{picture.stem}.{kind}.bmp" for kind in KINDS}

        found = shadowdetect.detect(shadowdetect.read_picture(picture))
        assert np.array_equal(found.detection, shadowdetect.read_picture(expected["shadows"])), picture
        for kind in ("ratio", "mask", "marks"):
            # An 8-bit gray picture reads as three equal channels.
            gray = shadowdetect.read_picture(expected[kind])[:, :, 0]
            assert np.array_equal(getattr(found, kind), gray), (picture, kind)
        assert np.array_equal(shadowdetect.ratio_image(shadowdetect.read_picture(picture)), found.ratio)
        assert np.array_equal(found.mask, np.where(np.isin(found.marks, (1, 2)), 255, 0))

        done = shadowdetect.process_file(picture, tmp_path, ratio=True, mask=True, marks=True)
        assert done.paths == [str(tmp_path / expected[kind].name) for kind in KINDS]
        for path, kind in zip(done.paths, KINDS):
            assert filecmp.cmp(path, expected[kind], shallow=False), (picture, kind)
        assert (done.width, done.height) == (found.mask.shape[1], found.mask.shape[0])
        assert done.shadow_pct == pytest.approx(100 * np.count_nonzero(found.mask) / found.mask.size)


LAYOUTS = {
    "bands first": lambda rgb: (np.ascontiguousarray(rgb.transpose(2, 0, 1)), True),
    "bands first, a window": lambda rgb: (np.ascontiguousarray(rgb.transpose(2, 0, 1))[:, 3:-5, 7:-2], True),
    "Fortran order": lambda rgb: (np.asfortranarray(rgb), False),
    "every other pixel": lambda rgb: (rgb[::2, ::2], False),
    "flipped both ways": lambda rgb: (rgb[::-1, ::-1], False),
    "bands reversed twice": lambda rgb: (rgb[:, :, ::-1].copy()[:, :, ::-1], False),
    "transposed": lambda rgb: (np.ascontiguousarray(rgb.transpose(1, 0, 2)).transpose(1, 0, 2), False),
    "read-only window": lambda rgb: (np.lib.stride_tricks.as_strided(rgb[10:, 20:], writeable=False), False),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_every_layout_gives_the_bytes_of_a_packed_copy(samples, layout):
    rgb = shadowdetect.read_picture(samples[0])[:200, :300]
    array, bands_first = LAYOUTS[layout](rgb)
    packed = np.ascontiguousarray(array.transpose(1, 2, 0) if bands_first else array)
    found = shadowdetect.detect(array, bands_first=bands_first)
    expected = shadowdetect.detect(packed)
    for kind in ("mask", "marks", "ratio", "detection"):
        assert np.array_equal(getattr(found, kind), getattr(expected, kind)), kind
    assert found.detection.shape == packed.shape and found.mask.shape == packed.shape[:2]


def test_python_threads_analyse_pictures_side_by_side(samples):
    pictures = [shadowdetect.read_picture(p) for p in samples[:4]]
    alone = [shadowdetect.detect(p).mask for p in pictures]
    together = [None] * len(pictures)

    def analyse(i):
        together[i] = shadowdetect.detect(pictures[i], threads=2).mask

    threads = [threading.Thread(target=analyse, args=(i,)) for i in range(len(pictures))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(np.array_equal(a, b) for a, b in zip(alone, together))


WRONG_ARRAYS = [
    (np.zeros((8, 8, 3), np.float64), {}, TypeError, "The picture must be an array of dtype uint8, not float64"),
    (np.zeros((8, 8, 3), np.int8), {}, TypeError, "dtype uint8, not int8"),
    (np.zeros((8, 8, 3), bool), {}, TypeError, "dtype uint8, not bool"),
    (np.zeros((8, 8), np.uint8), {}, TypeError, "shape (H, W, 3), not (8, 8)"),
    (np.zeros((8, 8, 4), np.uint8), {}, TypeError, "shape (H, W, 3), not (8, 8, 4)"),
    (np.zeros((3, 8, 8), np.uint8), {}, TypeError, "not (3, 8, 8) (bands first: pass bands_first=True)"),
    (np.zeros((8, 8, 3), np.uint8), {"bands_first": True}, TypeError, "shape (3, H, W), not (8, 8, 3)"),
    ([[1, 2, 3]], {}, TypeError, "dtype uint8"),
    (np.zeros((4, 5, 3), np.uint8), {}, ValueError,
     "The picture of 5 x 4 pixels is too small for the ratio image, which needs at least 5 x 5 pixels"),
    (np.zeros((3, 5, 4), np.uint8), {"bands_first": True}, ValueError, "The picture of 4 x 5 pixels is too small"),
    (np.zeros((0, 0, 3), np.uint8), {}, ValueError, "There is no picture to compute the ratio image of"),
]


@pytest.mark.parametrize("array, options, error, message", WRONG_ARRAYS)
def test_a_wrong_array_raises_the_systems_message(array, options, error, message):
    for function in (shadowdetect.detect, shadowdetect.ratio_image):
        with pytest.raises(error) as raised:
            function(array, **options)
        assert message in str(raised.value)


def test_file_errors_raise_oserror_and_a_small_picture_valueerror(samples, tmp_path):
    corrupt = tmp_path / "corrupt.jpg"
    corrupt.write_bytes(b"\xff\xd8\xff\xe0 not a JPEG")
    small = tmp_path / "small.pgm"
    write_pgm(small, np.full((4, 4), 90))
    cli = run_command_line(str(corrupt), "-o", str(tmp_path / "r.bmp"))
    cli_message = cli.stderr.strip().split(": ", 2)[2]  # shadowdetect: FILE: message

    with pytest.raises(OSError, match="^Cannot open file .*missing.jpg$"):
        shadowdetect.read_picture(tmp_path / "missing.jpg")
    with pytest.raises(OSError) as raised:
        shadowdetect.read_picture(corrupt)
    assert str(raised.value) == cli_message
    with pytest.raises(OSError) as raised:
        shadowdetect.process_file(corrupt, tmp_path / "out")
    assert str(raised.value) == cli_message
    with pytest.raises(ValueError, match="The picture of 4 x 4 pixels is too small"):
        shadowdetect.process_file(small, tmp_path / "out")
    # A picture cut short is refused, not filled with grey.
    cut = tmp_path / "cut.jpg"
    whole = next(p for p in samples if p.suffix == ".jpg").read_bytes()
    cut.write_bytes(whole[: len(whole) * 6 // 10])
    for read in (shadowdetect.read_picture, lambda path: shadowdetect.process_file(path, tmp_path / "out")):
        with pytest.raises(OSError, match="^JPEG error #"):
            read(cut)
    cut.unlink()
    blocked = tmp_path / "file"
    blocked.write_bytes(b"")
    with pytest.raises(OSError, match="^Cannot create file .*file/"):
        shadowdetect.process_file(samples[0], blocked)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["corrupt.jpg", "file", "out", "small.pgm"]
    assert list((tmp_path / "out").iterdir()) == []


def test_output_paths_are_the_command_lines_and_refuse_clashes(tmp_path):
    assert shadowdetect.output_paths(["pics/a.jpg", "b.scan.BMP"], "out", mask=True) == [
        ["out/a.shadows.bmp", "out/a.mask.bmp"],
        ["out/b.scan.shadows.bmp", "out/b.scan.mask.bmp"],
    ]
    with pytest.raises(ValueError, match=r"^a.jpg and sub/a.png would both write their results as out/a\.\*"):
        shadowdetect.output_paths(["a.jpg", "sub/a.png"], "out")
    with pytest.raises(ValueError, match="would overwrite the input"):
        shadowdetect.output_paths([tmp_path / "a.jpg", tmp_path / "a.shadows.bmp"], tmp_path)
    with pytest.raises(ValueError, match="out_dir must name a folder"):
        shadowdetect.output_paths(["a.jpg"], "")
    assert shadowdetect.output_paths(["a.jpg"], "out", marks=True, polygons=True, format="png") == [
        ["out/a.shadows.png", "out/a.marks.png", "out/a.shadows.gpkg"]
    ]
    with pytest.raises(ValueError, match='format must be "tif", "png", "bmp" or "jpg", not "gif"'):
        shadowdetect.output_paths(["a.jpg"], "out", format="gif")


def test_evaluate_gives_the_figures_of_shadowdetect_eval(samples, tmp_path):
    truth = tmp_path / "truth"
    truth.mkdir()
    pictures = [str(p) for p in samples[:2]]
    for picture in pictures:
        rgb = shadowdetect.read_picture(picture).astype(np.int32)
        luma = (299 * rgb[:, :, 0] + 587 * rgb[:, :, 1] + 114 * rgb[:, :, 2]) // 1000
        write_pgm(truth / f"{pathlib.Path(picture).stem}.pgm", np.where(luma < 70, 255, 0))
    unmasked = str(samples[2])
    cli = run_command_line("eval", "--truth", str(truth), "--csv", str(tmp_path / "scores.csv"), *pictures, unmasked)
    assert cli.returncode == 1

    result = shadowdetect.evaluate([*pictures, unmasked], truth)
    assert result.table == cli.stdout
    assert result.csv == (tmp_path / "scores.csv").read_text()
    assert result.errors == {unmasked: cli.stderr.strip().split(": ", 2)[2]}
    assert [score.picture for score in result.pictures] == pictures
    assert result.all.picture == "ALL" and result.all.width is None
    assert result.mean_ber == pytest.approx(sum(score.ber for score in result.pictures) / 2)
    assert result.mean_ber_pictures == 2

    # Scoring the tool's own masks as predictions gives the same figures.
    for picture in pictures:
        shadowdetect.process_file(picture, tmp_path / "pred", mask=True)
    scored = shadowdetect.evaluate(pictures, truth, pred=tmp_path / "pred", pred_suffix=".mask")
    assert scored.csv == shadowdetect.evaluate(pictures, truth).csv
    with pytest.raises(ValueError, match="threshold"):
        shadowdetect.evaluate(pictures, truth, threshold=256)


def test_every_public_name_is_documented_and_typed():
    stub = ast.parse((pathlib.Path(shadowdetect.__file__).parent / "__init__.pyi").read_text())
    typed = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert set(shadowdetect.__all__) <= typed
    for name in shadowdetect.__all__:
        assert getattr(shadowdetect, name).__doc__, name
    assert "detect(rgb" in shadowdetect.detect.__doc__  # the signature, for help()


def test_compensation_gives_the_command_lines_bytes(samples, tmp_path):
    picture = samples[0]
    done = run_command_line(
        "--out-dir", str(tmp_path), "--compensated", "--edges", "--detail", str(picture)
    )
    assert done.returncode == 0, done.stderr
    rgb = shadowdetect.read_picture(picture)
    found = shadowdetect.detect(rgb, compensate=True)
    by_mask = shadowdetect.compensate(rgb, found.mask)
    expected = {kind: shadowdetect.read_picture(tmp_path / f"{picture.stem}.{kind}.bmp")
                for kind in ("compensated", "edges", "detail")}
    for result in (found, by_mask):
        assert np.array_equal(result.compensated, expected["compensated"])
        assert np.array_equal(result.edges, expected["edges"][:, :, 0])
        assert np.array_equal(result.detail, expected["detail"][:, :, 0])
    assert shadowdetect.detect(rgb[:50, :60]).compensated is None
    with pytest.raises(TypeError, match=r"The mask must be an array of shape \(50, 60\)"):
        shadowdetect.compensate(rgb[:50, :60], found.mask)


def test_read_picture_reads_geotiff_through_gdal(samples, tmp_path):
    from osgeo import gdal

    rgb = shadowdetect.read_picture(samples[0])[:120, :160]
    path = str(tmp_path / "tile.tif")
    raster = gdal.GetDriverByName("GTiff").Create(path, 160, 120, 3, gdal.GDT_UInt16)
    for band in range(3):
        raster.GetRasterBand(band + 1).WriteArray(rgb[:, :, band].astype(np.uint16) * 257)
    raster = None
    # Sixteen bits of a byte picture: the automatic range need not be 0..65535,
    # but the command line's reading is what the module gives.
    done = run_command_line(path, "--ratio", str(tmp_path / "ratio.png"))
    assert done.returncode == 0, done.stderr
    assert np.array_equal(shadowdetect.ratio_image(shadowdetect.read_picture(path)),
                          shadowdetect.read_picture(tmp_path / "ratio.png")[:, :, 0])
    # 0..65535 mapped to 0..255 gives the bytes back.
    assert np.array_equal(shadowdetect.read_raster(path, scale=(0, 65535)).rgb, rgb)


def test_the_robust_method_gives_the_command_lines_bytes(samples, tmp_path):
    out = tmp_path / "command_line"
    done = run_command_line("--method", "robust", "--out-dir", str(out), "--ratio", "--mask", "--marks",
                            *map(str, samples[:2]))
    assert done.returncode == 0, done.stderr
    for picture in samples[:2]:
        expected = {kind: out / f"{picture.stem}.{kind}.bmp" for kind in KINDS}
        found = shadowdetect.detect(shadowdetect.read_picture(picture), method="robust")
        assert np.array_equal(found.detection, shadowdetect.read_picture(expected["shadows"])), picture
        for kind in ("ratio", "mask", "marks"):
            gray = shadowdetect.read_picture(expected[kind])[:, :, 0]
            assert np.array_equal(getattr(found, kind), gray), (picture, kind)
        processed = shadowdetect.process_file(picture, tmp_path / "module", mask=True, method="robust")
        assert filecmp.cmp(processed.paths[1], expected["mask"], shallow=False), picture
    with pytest.raises(ValueError, match='method must be "specified" or "robust", not "darkest"'):
        shadowdetect.detect(shadowdetect.read_picture(samples[0]), method="darkest")
