#!/usr/bin/env python3
"""Whole command-line runs of shadowdetect, timed from outside as a user
sees them, against the JPEG decode of djpeg; prints the targets of the
whole run as ratios measured in this one session.

  bench/whole_run.py SHADOWDETECT WORK PICTURE_12MP PICTURE_200MP PICTURE_2MP

Each figure is the median of several runs (wall, user and system time
separately); peak memory is the largest resident size of a run.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

RUNS = 7
LARGE_RUNS = 3
BATCH = 20


def run_once(command):
    """Wall, user and system seconds and peak resident bytes of one process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Its messages read to the end first: a full pipe would hold it up.
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"whole_run: {' '.join(command)} failed ({code}): {error}")
    return wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss * 1024


class Timing:
    def __init__(self, runs):
        self.wall = statistics.median(r[0] for r in runs)
        self.user = statistics.median(r[1] for r in runs)
        self.sys = statistics.median(r[2] for r in runs)
        self.peak = max(r[3] for r in runs)


def measure(command, runs, before=None):
    results = []
    for _ in range(runs):
        if before:
            before()
        results.append(run_once(command))
    return Timing(results)


def verdict(value, limit):
    return "met" if value <= limit else "NOT MET"


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    shadowdetect, work, picture12, picture200, picture2 = sys.argv[1:]
    djpeg = shutil.which("djpeg")
    if djpeg is None:
        sys.exit("whole_run: djpeg is missing (Debian package libjpeg-turbo-progs)")
    out = os.path.join(work, "whole_run")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    megapixels = {picture12: 12.0, picture200: 208.0}

    decode = measure([djpeg, "-dct", "float", "-outfile", os.devnull, picture12], RUNS)
    bmp = measure([shadowdetect, picture12, "-o", os.path.join(out, "r.bmp")], RUNS)
    png = measure([shadowdetect, picture12, "-o", os.path.join(out, "r.png")], RUNS)
    large = measure([shadowdetect, picture200, "-o", os.path.join(out, "large.bmp")], LARGE_RUNS)
    os.remove(os.path.join(out, "large.bmp"))

    inputs = []
    for i in range(BATCH):
        name = os.path.join(out, f"p{i:02d}.jpg")
        shutil.copyfile(picture2, name)
        inputs.append(name)
    batch_dir = os.path.join(out, "batch")
    batch = measure([shadowdetect, "--out-dir", batch_dir] + inputs, LARGE_RUNS,
                    before=lambda: shutil.rmtree(batch_dir, ignore_errors=True))
    single_runs = []
    for _ in range(LARGE_RUNS):
        runs = [run_once([shadowdetect, name, "-o", name + ".bmp"]) for name in inputs]
        single_runs.append(tuple(sum(r[i] for r in runs) for i in range(3)) + (max(r[3] for r in runs),))
    singles = Timing(single_runs)

    def row(label, t, mp=None):
        per = f"  {t.wall / mp * 1000:6.1f} ms/MP" if mp else ""
        print(f"  {label:<44} {t.wall:7.3f} s wall {t.user:7.3f} s user {t.sys:6.3f} s sys"
              f" {t.peak / 2**20:7.0f} MB{per}")

    print(f"whole runs, medians of {RUNS} ({LARGE_RUNS} for 208 megapixels and the batches)")
    row("djpeg -dct float (12 MP)", decode)
    row("shadowdetect -o BMP (12 MP)", bmp, megapixels[picture12])
    row("shadowdetect -o PNG (12 MP)", png, megapixels[picture12])
    row("shadowdetect -o BMP (208 MP)", large, megapixels[picture200])
    row(f"shadowdetect --out-dir, {BATCH} x 2 MP", batch)
    row(f"{BATCH} runs of shadowdetect -o BMP, 2 MP each", singles)

    ratio1 = bmp.wall / decode.wall
    per12 = bmp.wall / megapixels[picture12]
    per200 = large.wall / megapixels[picture200]
    ratio3 = per200 / per12
    sys_share = large.sys / large.user
    ratio4 = png.wall / bmp.wall
    bytes_per_pixel = bmp.peak / 12e6
    print(f"target 1: whole run / djpeg -dct float = {ratio1:.2f} (target <= 6, aim 4): {verdict(ratio1, 6)}")
    print(f"target 3: time per MP at 208 MP / at 12 MP = {ratio3:.2f} (target <= 1.15): {verdict(ratio3, 1.15)};"
          f" system / user time at 208 MP = {sys_share:.2f} (target < 0.10): {verdict(sys_share, 0.0999)}")
    print(f"target 4: PNG run / BMP run = {ratio4:.2f} (target <= 1.2): {verdict(ratio4, 1.2)}")
    print(f"target 5: peak memory at 12 MP = {bytes_per_pixel:.1f} bytes per pixel (target <= 16):"
          f" {verdict(bytes_per_pixel, 16)}")
    print(f"target 6: batch of {BATCH} x 2 MP: {BATCH / batch.wall:.1f} pictures/s with --out-dir,"
          f" {BATCH / singles.wall:.1f} one by one ({singles.wall / batch.wall:.2f} times the throughput)")
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
