"""The every-core benchmark of shadowdetect on one machine:

    bench/cores [--megapixels N] [--cores 1,2,4,8] [--first-core K] [--no-cluster]

The mosaic of bench/mosaic (N megapixels, default 1024: a VRT over one
DEFLATE GeoTIFF block of a sample aerial photograph) analysed by
`shadowdetect MOSAIC --mask OUT.tif --verbose` on 1, 2, 4, 8 and all of the
cores (taskset from core K, default 0) with three memory budgets: the
default (which on a machine of more than about 26 GB analyses the
gigapixel whole), 2G (the default of old: the planes in temporary files),
and the largest that still analyses it in stripes (every plane in memory);
and by `python3 -m shadowdetect.mosaic` with one-thread workers on 8 cores
and on all (a local cluster). Prints, for each: the time, the speed-up
over one core, user and system time, the temporary bytes written, how the
budget was used and each pass's time; then the targets. Every mask must be
the same bytes.
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import mosaic_bench  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
WORK = ROOT / "bench" / "work" / "cores"
PLANE_BYTES_PER_PIXEL = 7        # picture 3, mapped, ratio, luma, marks
WHOLE_BYTES_PER_PIXEL = 12       # a GDAL raster's whole-picture analysis,
WHOLE_FIXED_BYTES = 160 * 2**20  # and its libraries (analysis/memory_model.cpp)


def cpu_list(first: int, count: int) -> str:
    return f"{first}-{first + count - 1}"


class Run:
    def __init__(self, wall, user, system, passes, temporary, plan):
        self.wall, self.user, self.system = wall, user, system
        self.passes, self.temporary, self.plan = passes, temporary, plan


def run_shadowdetect(build, vrt, mask, cpus, memory):
    command = ["taskset", "-c", cpus, str(build / "cli" / "shadowdetect"), "--quiet", "--verbose", str(vrt),
               "--mask", str(mask)]
    if memory:
        command += ["--memory", memory]
    times = WORK / "time.txt"
    began = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", str(times)] + command, capture_output=True,
                          text=True)
    wall = time.perf_counter() - began
    if done.returncode != 0:
        sys.exit(f"bench/cores: shadowdetect failed:\n{done.stderr}")
    user, system = (float(v) for v in times.read_text().split()[-2:])
    passes, temporary, plan = [], 0, ""
    for line in done.stderr.splitlines():
        if m := re.match(r"\s+(\S.*?)\s+([0-9.]+) s(, (\d+) stripes at once)?$", line):
            passes.append((m.group(1), float(m.group(2))))
        elif m := re.search(r"temporary files written: (\d+) bytes", line):
            temporary = int(m.group(1))
        elif "memory budget" in line:
            plan = line.strip()
    return Run(wall, user, system, passes, temporary, plan)


def run_cluster(build, vrt, mask, cpus, workers):
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    began = time.perf_counter()
    # Workers of 6 GiB, as bench/mosaic has them: the stripes as tall as the
    # cluster spreads them (a smaller share of the machine makes them short,
    # and the chain of the regions across them long).
    done = subprocess.run(["taskset", "-c", cpus, "/usr/bin/python3", "-m", "shadowdetect.mosaic", "--quiet",
                           "--workers", str(workers), "--threads", "1", "--memory", "6G", "--mask", str(mask),
                           str(vrt)],
                          capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"bench/cores: the mosaic failed:\n{done.stderr}")
    return time.perf_counter() - began


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--megapixels", type=int, default=1024)
    parser.add_argument("--cores", default="")
    parser.add_argument("--first-core", type=int, default=0)
    parser.add_argument("--no-cluster", action="store_true")
    parser.add_argument("--build", default=str(ROOT / "build-bench"))
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    WORK.mkdir(parents=True, exist_ok=True)
    available = len(os.sched_getaffinity(0)) - args.first_core
    counts = [int(c) for c in args.cores.split(",")] if args.cores else \
        sorted({c for c in (1, 2, 4, 8) if c <= available} | {available})
    side = int(round((args.megapixels * 1e6) ** 0.5))
    vrt = mosaic_bench.make_mosaic(mosaic_bench.make_block(build), side, side)
    pixels = side * side
    # The largest budget below the whole-picture analysis: the planes and
    # the most room for the stripes beside them.
    holding = (WHOLE_BYTES_PER_PIXEL * pixels + WHOLE_FIXED_BYTES) // 2**20 - 64  # MiB
    if holding * 2**20 * 0.75 < (PLANE_BYTES_PER_PIXEL + 1) * pixels:
        sys.exit("bench/cores: no budget holds the planes in stripes below the whole analysis")
    print(f"bench/cores: {available} cores to run on (the machine has {os.cpu_count()}), "
          f"mosaic of {side} x {side} pixels ({pixels / 1e6:.0f} MP)")

    budgets = [("the default budget", None), ("--memory 2G (the planes in temporary files)", "2G"),
               (f"--memory {holding}M (the planes in memory)", f"{holding}M")]
    reference = None
    results = {}
    for label, memory in budgets:
        print(f"\n== {label}")
        for count in counts:
            mask = WORK / f"mask_{count}_{memory or 'default'}.tif"
            run = run_shadowdetect(build, vrt, mask, cpu_list(args.first_core, count), memory)
            base = results.get((label, 1), run).wall if 1 in counts else run.wall
            results[(label, count)] = run
            same = reference is None or mask.read_bytes() == reference.read_bytes()
            reference = reference or mask
            print(f"{count:3d} cores {run.wall:7.1f} s  speed-up {base / run.wall:5.2f}  user {run.user:6.1f} s  "
                  f"system {run.system:5.1f} s  temporary {run.temporary / 1e9:5.1f} GB  "
                  f"mask {'same' if same else 'DIFFERENT'}")
            print(f"          {run.plan}")
            print("          " + ", ".join(f"{name} {seconds:.2f}" for name, seconds in run.passes))
            if not same:
                return 1

    cluster = {}
    if not args.no_cluster:
        print("\n== local cluster (python3 -m shadowdetect.mosaic, one-thread workers)")
        for count in sorted({c for c in counts if c >= 8} or {max(counts)}):
            mask = WORK / f"cluster_{count}.tif"
            cluster[count] = run_cluster(build, vrt, mask, cpu_list(args.first_core, count), count)
            same = mask.read_bytes() == reference.read_bytes()
            print(f"{count:3d} cores {cluster[count]:7.1f} s  ({count} workers, with the cluster's start)  "
                  f"mask {'same' if same else 'DIFFERENT'}")

    print("\n== targets")
    if 1 in counts and 8 in counts:
        for (label, _), target in zip(budgets, (5.0, 5.0, 6.5)):
            speed = results[(label, 1)].wall / results[(label, 8)].wall
            print(f"{label}: 8 cores {speed:.2f} times one core (target >= {target}): "
                  f"{'met' if speed >= target else 'NOT met'}")
        if 8 in cluster:
            mine = results[(budgets[2][0], 8)].wall
            print(f"planes in memory, 8 cores: {mine:.1f} s against the cluster's {cluster[8]:.1f} s "
                  f"(target: no slower): {'met' if mine <= cluster[8] else 'NOT met'}")
    worst = max(results.values(), key=lambda r: r.system / max(r.user, 1e-9))
    print(f"system time at most {worst.system / worst.user:.2f} of user time (target < 0.10): "
          f"{'met' if worst.system < worst.user / 10 else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
