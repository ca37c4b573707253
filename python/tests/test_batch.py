"""shadowdetect.batch on a local cluster of two worker processes: the
command line's bytes for every picture, a killed worker that loses nothing,
a corrupt picture reported while the others finish, and a resumed batch."""

import csv
import filecmp
import os
import shutil
import signal
import subprocess
import sys

import shadowdetect
from conftest import DATA_DIR, run_command_line
from shadowdetect import batch


def summary_lines(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def test_a_killed_worker_loses_no_picture_and_every_result_is_the_command_lines(
    client, samples, command_line_results, tmp_path
):
    out = tmp_path / "out"
    pids = client.run(os.getpid)
    killed = []

    def kill_a_busy_worker(row):
        if killed:
            return
        busy = [worker for worker, tasks in client.processing().items() if tasks]
        assert busy, "no picture in flight to lose"
        os.kill(pids[busy[0]], signal.SIGKILL)  # its nanny starts a new one
        killed.append(busy[0])

    rows = batch.run_batch(client, [str(p) for p in samples], str(out), outputs=batch.Outputs(mask=True),
                           on_result=kill_a_busy_worker)

    assert killed
    assert [row.picture for row in rows] == [str(p) for p in samples]
    assert [row.error for row in rows] == [""] * len(samples)
    for picture in samples:
        for kind in ("shadows", "mask"):
            name = f"{picture.stem}.{kind}.bmp"
            assert filecmp.cmp(out / name, command_line_results / name, shallow=False), name
    assert sorted(p.name for p in out.iterdir()) == sorted(
        [f"{p.stem}.{kind}.bmp" for p in samples for kind in ("shadows", "mask")] + ["summary.csv"]
    )
    lines = summary_lines(out / "summary.csv")
    assert [line["picture"] for line in lines] == [str(p) for p in samples]
    for line, picture in zip(lines, samples):
        width, height = map(int, picture.stem.rsplit("_", 1)[1].split("x"))
        assert (int(line["width"]), int(line["height"])) == (width, height)
        assert 0 < float(line["shadow_pct"]) < 100 and float(line["seconds"]) > 0
    client.wait_for_workers(2, timeout=120)
    assert pids[killed[0]] not in client.run(os.getpid).values()


def run_module(*args):
    return subprocess.run(
        [sys.executable, "-m", "shadowdetect.batch", *args], capture_output=True, text=True, timeout=300
    )


def test_a_corrupt_picture_is_reported_the_others_finish_and_a_second_run_resumes(samples, tmp_path):
    corrupt = tmp_path / "corrupt.jpg"
    corrupt.write_bytes(b"\xff\xd8\xff\xe0 not a JPEG")
    pictures = [str(samples[0]), str(corrupt), str(samples[1])]
    out = tmp_path / "out"
    message = run_command_line(str(corrupt), "-o", str(tmp_path / "r.bmp")).stderr.strip().split(": ", 2)[2]

    first = run_module("--out-dir", str(out), "--marks", *pictures)
    assert first.returncode == 1, first.stderr
    assert f"shadowdetect: {corrupt}: {message}" in first.stderr
    assert first.stderr.rstrip().endswith(f"shadowdetect.batch: 1 of 3 pictures failed: {corrupt}")
    lines = summary_lines(out / "summary.csv")
    assert [line["error"] for line in lines] == ["", message, ""]
    results = [out / f"{samples[i].stem}.{kind}.bmp" for i in (0, 1) for kind in ("shadows", "marks")]
    written = {path: path.stat().st_mtime_ns for path in results}

    # A result lost (an interrupted run), and the corrupt picture replaced by a good one.
    os.remove(results[0])
    shutil.copy(samples[2], corrupt)
    second = run_module("--out-dir", str(out), "--marks", *pictures)
    assert second.returncode == 0, second.stderr
    assert "1 of 3 pictures have their results: skipped" in second.stderr
    assert all(path.stat().st_mtime_ns == written[path] for path in results[2:])
    assert summary_lines(out / "summary.csv")[2] == lines[2]  # the skipped picture keeps its line
    assert all(path.exists() for path in results) and (out / "corrupt.shadows.bmp").exists()


def test_clashing_outputs_are_a_usage_error(samples, tmp_path):
    done = run_module("--out-dir", str(tmp_path), str(samples[0]), str(tmp_path / f"{samples[0].stem}.png"))
    assert done.returncode == 2
    assert "would both write their results as" in done.stderr
    assert not list(tmp_path.iterdir())


def test_a_running_cluster_is_used_through_its_address(client, samples, command_line_results, tmp_path):
    done = run_module("--scheduler", client.scheduler.address, "--out-dir", str(tmp_path), str(samples[0]))
    assert done.returncode == 0, done.stderr
    name = f"{samples[0].stem}.shadows.bmp"
    assert filecmp.cmp(tmp_path / name, command_line_results / name, shallow=False)
    assert [line["error"] for line in summary_lines(tmp_path / "summary.csv")] == [""]


def test_the_robust_method_runs_on_the_cluster_as_on_the_command_line(client, samples, tmp_path):
    expected, found = tmp_path / "expected", tmp_path / "found"
    done = run_command_line("--method", "robust", "--out-dir", str(expected), "--mask", str(samples[0]))
    assert done.returncode == 0, done.stderr
    done = run_module("--scheduler", client.scheduler.address, "--method", "robust", "--mask", "--out-dir", str(found),
                      str(samples[0]))
    assert done.returncode == 0, done.stderr
    for kind in ("shadows", "mask"):
        name = f"{samples[0].stem}.{kind}.bmp"
        assert filecmp.cmp(found / name, expected / name, shallow=False), kind


def polygon_shapes(path):
    from osgeo import ogr

    source = ogr.Open(str(path))  # the layer lives only as long as its source
    return sorted(feature.GetGeometryRef().ExportToWkt() for feature in source.GetLayer(0))


def test_polygons_and_a_format_are_written_as_by_the_command_line_and_resumed(client, samples, tmp_path):
    # A georeferenced raster with a nodata collar and a plain picture.
    pictures = [str(DATA_DIR / "real" / "landsat_coast_clouds.tif"), str(samples[0])]
    expected, found = tmp_path / "expected", tmp_path / "found"
    options = ["--polygons", "--min-pixels", "20", "--format", "png", "--mask"]
    done = run_command_line("--out-dir", str(expected), *options, *pictures)
    assert done.returncode == 0, done.stderr
    module = ["--scheduler", client.scheduler.address, "--out-dir", str(found), *options, *pictures]
    done = run_module(*module)
    assert done.returncode == 0, done.stderr

    names = sorted(p.name for p in expected.iterdir())
    assert sorted(p.name for p in found.iterdir()) == sorted([*names, "summary.csv"])
    assert "landsat_coast_clouds.mask.png" in names and f"{samples[0].stem}.shadows.gpkg" in names
    for name in names:
        if name.endswith(".gpkg"):
            assert polygon_shapes(found / name) == polygon_shapes(expected / name), name
        else:
            assert filecmp.cmp(found / name, expected / name, shallow=False), name

    # The polygons are one of the results a resumed batch looks for.
    os.remove(found / "landsat_coast_clouds.shadows.gpkg")
    again = run_module(*module)
    assert again.returncode == 0, again.stderr
    assert "1 of 2 pictures have their results: skipped" in again.stderr
    assert (found / "landsat_coast_clouds.shadows.gpkg").exists()


def test_a_format_the_command_line_does_not_write_is_a_usage_error(tmp_path):
    done = run_module("--out-dir", str(tmp_path), "--format", "gif", "a.jpg")
    assert done.returncode == 2 and "invalid choice: 'gif'" in done.stderr
