"""The plugin's runner of the command line (shadowdetect_qgis.command),
against a stand-in program and against the real one."""

import os
import pathlib
import time

import pytest

from shadowdetect_qgis import command

HERE = pathlib.Path(__file__).parent
FAKE = str(HERE / "fake_program.py")
SAMPLE = pathlib.Path(os.environ["SD_DATA_DIR"]) / "real" / "naip_1m_forest_rgbn.tif"


@pytest.mark.parametrize(
    "line, percent",
    [
        ("a.tif: pass 1 of 10, Counting ratios   0 %", 0.0),
        ("a.tif: pass 1 of 4, Counting ratios  50 %, 3 s left", 12.5),
        ("C:/my pass 2 of 9/a.tif: pass 4 of 4, Finishing files 100 %", 100.0),
        ("shadowdetect: a.tif: cannot read it", None),
        ("[1/1] a.tif", None),
    ],
)
def test_progress_lines_give_the_share_of_the_run(line, percent):
    assert command.progress_percent(line) == percent


def run(arguments, cancel_after_progress=False):
    progress, messages = [], []
    outcome = command.run(arguments, progress.append, messages.append,
                          lambda: cancel_after_progress and bool(progress))
    return outcome, progress, messages


@pytest.fixture
def fake(monkeypatch):
    monkeypatch.setenv("SD_SHADOWDETECT", FAKE)


def test_a_run_shows_progress_from_a_terminal_never_going_back_and_passes_messages_on(fake):
    outcome, progress, messages = run(["done"])
    assert outcome.status == 0
    assert progress == [25.0, 100.0]
    assert messages == ["[1/1] picture.tif", "stderr is a terminal"]
    assert outcome.messages == []


def test_a_failure_raises_the_programs_own_message(fake):
    with pytest.raises(command.CommandError, match=r"^shadowdetect: picture.tif: cannot write the mask$"):
        command.run_or_raise(["fail"], lambda percent: None, lambda line: None, lambda: False)
    assert command.run_or_raise(["fail"], lambda percent: None, lambda line: None, lambda: False,
                                accepted=(0, 1)).status == 1


def test_cancel_asks_the_program_to_stop_as_ctrl_c_does(fake, tmp_path):
    note = tmp_path / "note"
    started = time.monotonic()
    outcome, _, _ = run(["wait", str(note)], cancel_after_progress=True)
    assert outcome.status is None
    assert note.read_text() == "stopped"
    assert time.monotonic() - started < 5


def test_a_missing_program_is_named(monkeypatch, tmp_path):
    monkeypatch.delenv("SD_SHADOWDETECT", raising=False)
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(command.CommandError, match="shadowdetect is not installed"):
        command.program()


def test_the_real_program_reports_its_passes(tmp_path):
    # A small memory budget: the picture is analysed in stripes, pass by pass.
    mask = tmp_path / "mask.tif"
    outcome, progress, _ = run([str(SAMPLE), "--memory", "16M", "--mask", str(mask)])
    assert outcome.status == 0 and mask.exists()
    assert progress and progress == sorted(progress) and progress[-1] == 100.0
