"""The Python module's benchmark, after a build (scripts/build build):

    /usr/bin/python3 bench/python_bench.py [--build DIR]

1. Pictures per second of 20 pictures (1.7 to 2.6 megapixels, JPEG quality
   90, made from the largest sample picture by the project's writer under
   bench/work/python/) through `shadowdetect --out-dir` against
   `python3 -m shadowdetect.batch`'s local cluster of two worker processes,
   whose results must be the same bytes.
2. The overhead of shadowdetect.detect() on a 12-megapixel array against the
   C++ analysis of the same pixels (sd_bench's ratio image + detection).
3. Two Python threads analysing two pictures side by side (one analysis
   thread each) against one after the other: the GIL is released.
"""

import argparse
import filecmp
import io
import logging
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
WORK = ROOT / "bench" / "work" / "python"
SIZES = [(1500 + 20 * i, 1100 + 20 * i) for i in range(20)]


def make_pictures(build: pathlib.Path, data: pathlib.Path) -> list:
    maker = build / "bench" / "sd_bench_picture"
    largest = max((p for p in data.iterdir() if p.suffix in (".jpg", ".bmp")), key=lambda p: p.stat().st_size)
    WORK.mkdir(parents=True, exist_ok=True)
    pictures = []
    for width, height in SIZES + [(4000, 3000)]:
        picture = WORK / f"python_bench_{width}x{height}.jpg"
        if not picture.exists():
            subprocess.run([maker, largest, str(width), str(height), picture], check=True)
        pictures.append(picture)
    return pictures


def best_of(repeat: int, work) -> float:
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def throughput(build: pathlib.Path, pictures: list) -> None:
    import shadowdetect.batch
    from distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory(dir=WORK) as scratch:
        cli_out, batch_out = pathlib.Path(scratch, "cli"), pathlib.Path(scratch, "batch")
        start = time.perf_counter()
        subprocess.run([build / "cli" / "shadowdetect", "--out-dir", cli_out, *pictures], check=True)
        cli = time.perf_counter() - start

        start = time.perf_counter()
        with LocalCluster(
            n_workers=2,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address=None,
            local_directory=scratch,
            silence_logs=logging.ERROR,
        ) as cluster, Client(cluster) as client:
            client.wait_for_workers(2)
            started = time.perf_counter()
            rows = shadowdetect.batch.run_batch(client, [str(p) for p in pictures], str(batch_out), log=io.StringIO())
            dask = time.perf_counter() - started
        startup = started - start
        names = [f"{p.stem}.shadows.bmp" for p in pictures]
        same = not any(row.error for row in rows) and all(
            filecmp.cmp(cli_out / name, batch_out / name, shallow=False) for name in names
        )
    n = len(pictures)
    print(f"{n} pictures, {sum(w * h for w, h in SIZES) / 1e6:.1f} megapixels in all")
    print(f"  shadowdetect --out-dir          {cli:6.2f} s  {n / cli:5.2f} pictures/s")
    print(f"  local cluster, 2 workers        {dask:6.2f} s  {n / dask:5.2f} pictures/s"
          f"  ({dask / cli:.2f} x the command line's time; cluster start {startup:.1f} s more)")
    print(f"  results: {'identical bytes' if same else 'DIFFERENT'}")


def overhead(build: pathlib.Path, picture: pathlib.Path, repeat: int) -> None:
    import shadowdetect

    shadowdetect.keep_freed_memory()  # as sd_bench and the command line do
    rgb = shadowdetect.read_picture(picture)
    shadowdetect.detect(rgb)  # the memory of the first call is kept for the others
    command = [build / "bench" / "sd_bench", picture, "--no-reference", "--repeat", str(repeat)]
    python = native = float("inf")
    # Turn about, so that a busy spell of the machine weighs on both. The C++
    # figure is sd_bench's: the best ratio image plus the best detection.
    for _ in range(3):
        python = min(python, best_of(repeat, lambda: shadowdetect.detect(rgb)))
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        found = re.search(r"ANALYSIS \(ratio image \+ detection\)\s+([\d.]+) ms", out)
        native = min(native, float(found.group(1)) / 1000)
    mp = rgb.shape[0] * rgb.shape[1] / 1e6
    print(f"detect() on {rgb.shape[1]} x {rgb.shape[0]} ({mp:.0f} MP), best of {3 * repeat}:")
    print(f"  C++ analysis (sd_bench)  {native * 1000:7.1f} ms")
    overhead = 100 * (python / native - 1)
    print(f"  shadowdetect.detect()    {python * 1000:7.1f} ms  overhead {overhead:+.1f} % (target < 5 %)")


def side_by_side(pictures: list, repeat: int) -> None:
    import shadowdetect

    arrays = [shadowdetect.read_picture(p) for p in pictures[:2]]

    def one_after_the_other():
        for rgb in arrays:
            shadowdetect.detect(rgb, threads=1)

    def together():
        threads = [threading.Thread(target=shadowdetect.detect, args=(rgb, 1)) for rgb in arrays]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    serial, parallel = best_of(repeat, one_after_the_other), best_of(repeat, together)
    print(f"two pictures, one analysis thread each, best of {repeat}:")
    print(f"  one after the other {serial * 1000:7.1f} ms; two Python threads {parallel * 1000:7.1f} ms"
          f" ({serial / parallel:.2f} x as fast)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build folder (default: build)")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    for needed in ("python/shadowdetect/__init__.py", "cli/shadowdetect", "bench/sd_bench", "bench/sd_bench_picture"):
        if not (build / needed).exists():
            print(f"python_bench: {build / needed} is missing: run scripts/build {args.build}", file=sys.stderr)
            return 1
    pictures = make_pictures(build, pathlib.Path(os.environ.get("SD_DATA_DIR", ROOT / "tests" / "data")))
    throughput(build, pictures[:-1])
    overhead(build, pictures[-1], args.repeat)
    side_by_side(pictures, args.repeat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
