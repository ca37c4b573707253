"""The QGIS plugin in QGIS itself: its algorithms through qgis_process give
the command line's bytes, and its results load styled into a project."""

import csv
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

SOURCE_SAMPLE = pathlib.Path(os.environ["SD_DATA_DIR"]) / "real" / "naip_1m_forest_rgbn.tif"
PROGRAM = os.environ["SD_SHADOWDETECT"]
QGIS_PROCESS = os.environ.get("QGIS_PROCESS", "qgis_process.bin")
PLUGINS = pathlib.Path(__file__).resolve().parents[2] / "qgis"


@pytest.fixture(scope="module")
def sample(tmp_path_factory):
    """A copy of the raster: QGIS writes its statistics beside the file it reads."""
    copy = tmp_path_factory.mktemp("sample") / SOURCE_SAMPLE.name
    shutil.copyfile(SOURCE_SAMPLE, copy)
    return copy


@pytest.fixture(scope="module")
def qgis_env(tmp_path_factory):
    """A scratch QGIS profile with the plugin of the source tree enabled."""
    env = dict(os.environ, HOME=str(tmp_path_factory.mktemp("home")), QGIS_PLUGINPATH=str(PLUGINS),
               QT_QPA_PLATFORM="offscreen")
    subprocess.run([QGIS_PROCESS, "plugins", "enable", "shadowdetect_qgis"], env=env, check=True,
                   capture_output=True)
    return env


def qgis_process(env, *arguments):
    return subprocess.run([QGIS_PROCESS, *arguments], env=env, capture_output=True, text=True)


def run_algorithm(env, name, **parameters):
    words = [f"{key}={value}" for key, value in parameters.items()]
    return qgis_process(env, "run", f"shadowdetect:{name}", "--", *words)


def command_line(*arguments):
    subprocess.run([PROGRAM, *map(str, arguments)], check=True, capture_output=True)


def test_the_algorithms_are_listed(qgis_env):
    listing = qgis_process(qgis_env, "list").stdout
    for name, title in (("detectshadows", "Detect shadows"), ("compensateshadows", "Compensate shadows"),
                        ("evaluateshadowmasks", "Evaluate shadow masks")):
        assert f"shadowdetect:{name}\t{title}" in listing


@pytest.mark.parametrize(
    "parameters, options",
    [
        ({}, []),
        ({"METHOD": 1, "NIR_BAND": 4}, ["--method", "robust", "--nir-band", "4"]),
        ({"RED_BAND": 3, "GREEN_BAND": 2, "BLUE_BAND": 1, "MEMORY": 256}, ["--bands", "3,2,1", "--memory", "256M"]),
    ],
    ids=["specified", "robust with near infrared", "bands and memory"],
)
def test_detection_gives_the_command_lines_bytes(qgis_env, sample, tmp_path, parameters, options):
    run = run_algorithm(qgis_env, "detectshadows", INPUT=sample, MASK=tmp_path / "mask.tif",
                        DETECTION=tmp_path / "detection.tif", POLYGONS=tmp_path / "shadows.gpkg", **parameters)
    assert run.returncode == 0, run.stdout + run.stderr
    command_line(sample, *options, "--mask", tmp_path / "cli-mask.tif", "-o", tmp_path / "cli-detection.tif")
    for name in ("mask.tif", "detection.tif"):
        assert (tmp_path / name).read_bytes() == (tmp_path / f"cli-{name}").read_bytes(), name
    assert (tmp_path / "shadows.gpkg").stat().st_size > 0


def test_compensation_gives_the_command_lines_bytes(qgis_env, sample, tmp_path):
    run = run_algorithm(qgis_env, "compensateshadows", INPUT=sample, METHOD=1, RING_GAP=3, MAX_GAIN=2.5,
                        COMPENSATED=tmp_path / "compensated.tif")
    assert run.returncode == 0, run.stdout + run.stderr
    command_line(sample, "--method", "robust", "--ring-gap", 3, "--max-gain", 2.5,
                 "--compensated", tmp_path / "cli.tif")
    assert (tmp_path / "compensated.tif").read_bytes() == (tmp_path / "cli.tif").read_bytes()


@pytest.mark.parametrize(
    "parameters, message",
    [
        ({"NIR_BAND": 4}, "--nir-band needs --method robust"),
        ({"RED_BAND": 3}, "Give the red, green and blue bands together"),
        ({"MEMORY": 16, "POLYGONS": "{tmp}/shadows.gpkg"}, "more than the memory budget"),
    ],
    ids=["near infrared without robust", "one band of three", "memory too small"],
)
def test_a_refused_run_says_why(qgis_env, sample, tmp_path, parameters, message):
    parameters = {key: str(value).format(tmp=tmp_path) for key, value in parameters.items()}
    run = run_algorithm(qgis_env, "detectshadows", INPUT=sample, MASK=tmp_path / "mask.tif", **parameters)
    assert run.returncode != 0
    assert message in run.stdout + run.stderr


def test_evaluation_gives_the_command_lines_scores(qgis_env, sample, tmp_path):
    truth = tmp_path / "truth"
    truth.mkdir()
    command_line(sample, "--mask", truth / "naip_1m_forest_rgbn.tif")
    run = run_algorithm(qgis_env, "evaluateshadowmasks", PICTURES=sample, TRUTH=truth, METHOD=1,
                        TABLE=tmp_path / "scores.csv")
    assert run.returncode == 0, run.stdout + run.stderr
    command_line("eval", "--truth", truth, "--method", "robust", "--csv", tmp_path / "cli.csv", sample)
    assert (tmp_path / "scores.csv").read_text() == (tmp_path / "cli.csv").read_text()
    with open(tmp_path / "cli.csv", newline="") as scores:
        whole_set = [row for row in csv.DictReader(scores) if row["picture"] == "ALL"][0]
    assert f"BER:\t{float(whole_set['ber'])}" in run.stdout


LOAD_RESULTS = """
import sys
from qgis.core import QgsApplication, QgsProject, QgsRasterLayer
application = QgsApplication([], False)
application.initQgis()
sys.path.append("/usr/share/qgis/python/plugins")
import processing
from processing.core.Processing import Processing
Processing.initialize()
from shadowdetect_qgis.provider import ShadowDetectionProvider
provider = ShadowDetectionProvider()  # the registry does not keep the Python object alive
QgsApplication.processingRegistry().addProvider(provider)
processing.runAndLoadResults("shadowdetect:detectshadows", {
    "INPUT": sys.argv[1], "MASK": "TEMPORARY_OUTPUT", "POLYGONS": "TEMPORARY_OUTPUT",
    "DETECTION": "TEMPORARY_OUTPUT"})
for layer in QgsProject.instance().mapLayers().values():
    renderer = layer.renderer()
    print(layer.name(), layer.crs().authid(), type(renderer).__name__, sep="|")
    if type(renderer).__name__ == "QgsPalettedRasterRenderer":
        for entry in renderer.classes():
            print("class", entry.value, entry.color.alpha(), sep="|")
"""


def test_results_load_into_the_project_in_the_rasters_crs_with_the_mask_see_through(qgis_env, sample):
    env = dict(qgis_env, PYTHONPATH=f"{PLUGINS}{os.pathsep}{qgis_env.get('PYTHONPATH', '')}")
    run = subprocess.run([sys.executable, "-c", LOAD_RESULTS, str(sample)], env=env, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = sorted(run.stdout.split("\n"))
    assert "Shadow mask|EPSG:26917|QgsPalettedRasterRenderer" in lines
    assert "Shadow polygons|EPSG:26917|QgsSingleSymbolRenderer" in lines
    assert "Detection picture|EPSG:26917|QgsMultiBandColorRenderer" in lines
    classes = {line.split("|")[1]: int(line.split("|")[2]) for line in lines if line.startswith("class|")}
    assert classes["0.0"] == 0 and classes["255.0"] > 0
