"""Fixtures of the Python module's tests: the sample pictures, the command
line's own results for them, and a local Dask cluster of two worker
processes on the loopback address. ctest sets SD_DATA_DIR, SD_SHADOWDETECT
and PYTHONPATH (the build's package folder)."""

import faulthandler
import logging
import os
import pathlib
import subprocess

import pytest

# A hung cluster prints every thread's stack and ends the run instead of
# waiting for ctest's timeout.
faulthandler.dump_traceback_later(600, exit=True)

DATA_DIR = pathlib.Path(os.environ.get("SD_DATA_DIR", pathlib.Path(__file__).parents[2] / "tests" / "data"))
SAMPLES = sorted(p for p in DATA_DIR.iterdir() if p.suffix in (".jpg", ".bmp"))


def shadowdetect_command() -> str:
    command = os.environ.get("SD_SHADOWDETECT")
    assert command, "SD_SHADOWDETECT names the command line to compare with (ctest sets it)"
    return command


def run_command_line(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([shadowdetect_command(), *args], capture_output=True, text=True, timeout=600)


@pytest.fixture(scope="session")
def samples() -> list:
    assert len(SAMPLES) >= 4, f"the sample pictures are missing from {DATA_DIR}"
    return SAMPLES


@pytest.fixture(scope="session")
def command_line_results(tmp_path_factory, samples) -> pathlib.Path:
    """The folder of `shadowdetect --out-dir DIR --ratio --mask --marks` over every sample."""
    out = tmp_path_factory.mktemp("command_line")
    done = run_command_line("--out-dir", str(out), "--ratio", "--mask", "--marks", *map(str, samples))
    assert done.returncode == 0, done.stderr
    return out


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    from distributed import Client, LocalCluster

    with LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        local_directory=str(tmp_path_factory.mktemp("dask")),
        silence_logs=logging.ERROR,
    ) as cluster, Client(cluster, timeout="60s") as client:
        yield client
