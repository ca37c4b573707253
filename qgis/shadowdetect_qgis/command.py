"""Runs the command line shadowdetect for the algorithms: an argument list,
never a shell; its progress read from the terminal it believes it writes
to; stopped as Ctrl+C would stop it. Free of QGIS, so that it is tested on
its own."""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import time
from typing import List, NamedTuple, Optional

# "NAME: pass 3 of 10, Edge energy  45 %, 2 s left"
PROGRESS = re.compile(r": pass (\d+) of (\d+), .* +(\d+) %")
# "[2/5] NAME": which picture of a batch starts, not a message of its own.
PICTURE_COUNTER = re.compile(r"^\[\d+/\d+\] ")
# The ends of the line the program rewrites in place.
TERMINAL_CODES = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")
# After asking the program to stop, how long it may take to stop cleanly
# before it is told again (a second Ctrl+C ends it at once).
STOP_GRACE_SECONDS = 5


class CommandError(Exception):
    """The program failed, or is not there; the text is its own message."""


def program():
    """The shadowdetect that runs: SD_SHADOWDETECT, else the one on PATH."""
    chosen = os.environ.get("SD_SHADOWDETECT")
    if chosen:
        return chosen
    found = shutil.which("shadowdetect")
    if found is None:
        raise CommandError(
            "The command line shadowdetect is not installed: install the shadowdetect package, "
            "or put the shadowdetect program on PATH"
        )
    return found


def progress_percent(line):
    """The share of the run done (0..100) that a progress line shows, or None."""
    match = PROGRESS.search(line)
    if match is None:
        return None
    number, passes, percent = (int(group) for group in match.groups())
    return 100.0 * (number - 1 + percent / 100.0) / passes


class Outcome(NamedTuple):
    status: Optional[int]  # None when the run was cancelled
    messages: List[str]  # what the program printed beside its progress


class _Lines:
    """Splits a stream into the lines that the program ends by \\n or \\r."""

    def __init__(self, on_line):
        self.on_line = on_line
        self.pending = ""

    def feed(self, data):
        text = self.pending + data.decode("utf-8", errors="replace")
        *lines, self.pending = re.split(r"[\r\n]", text)
        for line in lines:
            self.emit(line)

    def close(self):
        self.emit(self.pending)
        self.pending = ""

    def emit(self, line):
        line = TERMINAL_CODES.sub("", line).rstrip()
        if line:
            self.on_line(line)


def run(arguments, on_progress, on_message, is_cancelled):
    """Runs program() with `arguments` (a list). on_progress(percent) as its
    passes advance, on_message(line) for every other line it prints.
    Returns its Outcome: the exit status, None when is_cancelled() stopped it."""
    messages = []
    shown = 0.0  # several passes may share a number: the bar never goes back

    def on_error_line(line):
        nonlocal shown
        percent = progress_percent(line)
        if percent is None:
            if not PICTURE_COUNTER.match(line):
                messages.append(line)
            on_message(line)
        elif percent >= shown:
            shown = percent
            on_progress(percent)

    # The program shows its passes only on a terminal: its stderr is one.
    terminal, program_side = pty.openpty()
    try:
        process = subprocess.Popen(
            [program(), *arguments],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=program_side,
            start_new_session=True,
        )
    except OSError as error:
        os.close(terminal)
        raise CommandError(f"Cannot run {program()}: {error.strerror}") from error
    finally:
        os.close(program_side)
    streams = {process.stdout.fileno(): _Lines(on_message), terminal: _Lines(on_error_line)}
    asked_to_stop = None
    try:
        while streams:
            if is_cancelled() and asked_to_stop is None:
                process.send_signal(signal.SIGINT)
                asked_to_stop = time.monotonic()
            elif asked_to_stop is not None and time.monotonic() - asked_to_stop > STOP_GRACE_SECONDS:
                process.send_signal(signal.SIGINT)
                asked_to_stop = time.monotonic()
            ready, _, _ = select.select(list(streams), [], [], 0.1)
            for stream in ready:
                try:
                    data = os.read(stream, 65536)
                except OSError:  # the terminal once the program has closed it
                    data = b""
                if data:
                    streams[stream].feed(data)
                else:
                    streams.pop(stream).close()
        status = process.wait()
    finally:
        os.close(terminal)
        process.stdout.close()
        if process.poll() is None:
            process.kill()
            process.wait()
    return Outcome(None if asked_to_stop is not None else status, messages)


def run_or_raise(arguments, on_progress, on_message, is_cancelled, accepted=(0,)):
    """run(), raising CommandError with the program's messages when its exit
    status is not one of `accepted`."""
    outcome = run(arguments, on_progress, on_message, is_cancelled)
    if outcome.status is None or outcome.status in accepted:
        return outcome
    raise CommandError("\n".join(outcome.messages) or f"shadowdetect ended with status {outcome.status}")
