"""The cluster benchmark of shadowdetect.mosaic:

    bench/mosaic [--megapixels N] [--workers 1,2,4,8]   (builds in Release first; N default 1024)

1. A mosaic of N megapixels (a VRT over one DEFLATE GeoTIFF block of a
   sample aerial photograph, the block of bench/stripes) analysed by
   shadowdetect.mosaic on a local cluster of 1, 2, 4, 8, ... one-thread
   workers, as many as the cores this process may run on (each run on as
   many cores as workers, taskset), and by `shadowdetect --threads W` on
   the same cores: the time, the speed-up over one worker, the client's own
   share, the bytes moved between the processes, each pass with the
   client's share. Every mask must be the same bytes.
2. The same mosaic with data in its first tenth of rows alone (the rest a
   canvas without data) on the most workers: its time against the full one.
3. From the most workers' pass times and shares: the expected time of a
   50-gigapixel mosaic on 100 machines like this one (see estimate()).
Then the targets.
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
WORK = ROOT / "bench" / "work" / "mosaic"
BLOCK = 2000


def make_block(build: pathlib.Path) -> pathlib.Path:
    """The 2000 x 2000 block, mirror-tiled from a sample so that a mosaic of
    it has no seams (the same as bench/stripes makes)."""
    block = WORK / "block.tif"
    if not block.exists():
        jpeg = WORK / "block.jpg"
        subprocess.run([build / "bench" / "sd_bench_picture", ROOT / "tests/data/aerial_ee_20cm_blocks_1000x1000.jpg",
                        str(BLOCK), str(BLOCK), jpeg], check=True)
        subprocess.run(["gdal_translate", "-q", "-of", "GTiff", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE", jpeg,
                        block], check=True)
    return block


def make_mosaic(block: pathlib.Path, width: int, height: int, data_rows: int = 0) -> pathlib.Path:
    """A georeferenced VRT of width x height pixels over the block; with
    `data_rows`, only its first rows have data, the rest is canvas without
    data (a mask band of 255 over the blocks, none elsewhere)."""
    name = f"mosaic_{width}x{height}" + (f"_data_{data_rows}" if data_rows else "")
    out = WORK / f"{name}.vrt"
    last = data_rows or height

    def sources(filename: pathlib.Path, band: int) -> list[str]:
        placed = []
        for y in range(0, last, BLOCK):
            for x in range(0, width, BLOCK):
                w, h = min(BLOCK, width - x), min(BLOCK, last - y)
                placed.append(
                    f'    <SimpleSource><SourceFilename relativeToVRT="0">{filename}</SourceFilename>'
                    f'<SourceBand>{band}</SourceBand><SrcRect xOff="0" yOff="0" xSize="{w}" ySize="{h}"/>'
                    f'<DstRect xOff="{x}" yOff="{y}" xSize="{w}" ySize="{h}"/></SimpleSource>')
        return placed

    lines = [f'<VRTDataset rasterXSize="{width}" rasterYSize="{height}">', "  <SRS>EPSG:3301</SRS>",
             "  <GeoTransform>540000, 0.2, 0, 6590000, 0, -0.2</GeoTransform>"]
    for band, colour in enumerate(("Red", "Green", "Blue"), start=1):
        lines.append(f'  <VRTRasterBand dataType="Byte" band="{band}"><ColorInterp>{colour}</ColorInterp>')
        lines += sources(block, band)
        lines.append("  </VRTRasterBand>")
    if data_rows:
        valid = WORK / "valid.tif"
        if not valid.exists():
            subprocess.run(["gdal_create", "-q", "-of", "GTiff", "-outsize", str(BLOCK), str(BLOCK), "-bands", "1",
                            "-burn", "255", "-co", "COMPRESS=DEFLATE", valid], check=True)
        lines.append('  <MaskBand><VRTRasterBand dataType="Byte">')
        lines += sources(valid, 1)
        lines.append("  </VRTRasterBand></MaskBand>")
    lines.append("</VRTDataset>")
    out.write_text("\n".join(lines) + "\n")
    return out


def format_bytes(count: float) -> str:
    for unit in ("B", "KB", "MB", "GB"):
        if count < 1000 or unit == "GB":
            return f"{count:.1f} {unit}"
        count /= 1000
    return f"{count:.1f} GB"


def estimate(passes, bytes_moved, pixels, gigapixels: float, machines: int, workers: int, cores: int) -> float:
    """The expected seconds of a mosaic of `gigapixels` on `machines` like
    this one (of `cores` cores each, a one-thread worker a core), from a run
    of `workers` workers on `pixels`:
    - each pass's work on the workers (its time less the client's share)
      grows with the pixels and spreads over every worker of every machine;
    - the client's share (the joins, the sums of the regions across stripes,
      the assembly of the mask) grows with the pixels and does not spread;
    - the bytes moved cross a 1 Gbit/s network once, all through one link
      (most of them overlap the work; counted in full to be safe)."""
    scale = gigapixels * 1e9 / pixels
    seconds = 0.0
    for _, total, client in passes:
        seconds += (total - client) * scale * workers / (machines * cores) + client * scale
    return seconds + bytes_moved * scale / 125e6


def parse_size(text: str) -> float:
    number, unit = text.split()
    return float(number) * {"B": 1, "KB": 1e3, "MB": 1e6, "GB": 1e9, "kB": 1e3}.get(unit, 1)


class ClusterRun:
    def __init__(self, wall, passes, moved):
        self.wall, self.passes, self.moved = wall, passes, moved

    @property
    def client(self) -> float:
        return sum(client for _, _, client in self.passes)


def run_cluster(build: pathlib.Path, vrt: pathlib.Path, mask: pathlib.Path, cpus: str, workers: int) -> ClusterRun:
    """shadowdetect.mosaic on `workers` one-thread workers of its default
    memory, the whole of it on the cores `cpus`: its time without the
    cluster's start, its passes, the bytes it moved."""
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    began = time.perf_counter()
    done = subprocess.run(["taskset", "-c", cpus, "/usr/bin/python3", "-m", "shadowdetect.mosaic", "--workers",
                           str(workers), "--threads", "1", "--mask", str(mask), str(vrt)],
                          capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"bench/mosaic: the mosaic failed:\n{done.stderr}")
    # The analysis's own time, from its summary (without the cluster's start).
    wall, passes, moved, table = time.perf_counter() - began, [], 0.0, False
    for line in done.stderr.splitlines():
        if m := re.search(r"% shadow, ([0-9.]+) s \(", line):
            wall = float(m.group(1))
        elif line.strip().startswith("pass "):
            table = True
        elif table and (m := re.match(r"\s+(\S.*?)\s+([0-9.]+)\s+([0-9.]+)$", line)):
            passes.append((m.group(1), float(m.group(2)), float(m.group(3))))
        elif m := re.match(r"\s+moved between processes: ([0-9.]+ \S+)", line):
            moved, table = parse_size(m.group(1)), False
    return ClusterRun(wall, passes, moved)


def run_single(build: pathlib.Path, vrt: pathlib.Path, mask: pathlib.Path, cpus: str, threads: int) -> float:
    began = time.perf_counter()
    subprocess.run(["taskset", "-c", cpus, build / "cli" / "shadowdetect", "--quiet", "--threads", str(threads), vrt,
                    "--mask", mask], check=True)
    return time.perf_counter() - began


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--megapixels", type=int, default=1024)
    parser.add_argument("--workers", default="")
    parser.add_argument("--build", default=str(ROOT / "build-bench"))
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    WORK.mkdir(parents=True, exist_ok=True)
    cores = sorted(os.sched_getaffinity(0))
    counts = [int(c) for c in args.workers.split(",")] if args.workers else \
        sorted({c for c in (1, 2, 4, 8) if c <= len(cores)} | {len(cores)})
    side = int(round((args.megapixels * 1e6) ** 0.5))
    block = make_block(build)
    full, empty = make_mosaic(block, side, side), make_mosaic(block, side, side, data_rows=side // 10)
    pixels = side * side
    print(f"bench/mosaic: {len(cores)} cores to run on (the machine has {os.cpu_count()}), mosaic of {side} x {side} "
          f"pixels ({pixels / 1e6:.0f} MP)")

    print("\n workers  cluster   speed-up  client share  moved     shadowdetect (same threads)")
    runs, reference = {}, None
    for count in counts:
        cpus = ",".join(str(c) for c in cores[:count])
        mask, single_mask = WORK / f"cluster_{count}.tif", WORK / f"single_{count}.tif"
        run = runs[count] = run_cluster(build, full, mask, cpus, count)
        single = run_single(build, full, single_mask, cpus, count)
        reference = reference or single_mask.read_bytes()
        same = mask.read_bytes() == reference and single_mask.read_bytes() == reference
        print(f" {count:7d}  {run.wall:6.1f} s  {runs[counts[0]].wall / run.wall:8.2f}  {100 * run.client / run.wall:10.1f} %"
              f"  {format_bytes(run.moved):>8}  {single:6.1f} s   masks {'same' if same else 'DIFFERENT'}")
        if not same:
            return 1
    most = counts[-1]
    print(f"\nthe passes on {most} workers (seconds, of which the client's):")
    for name, total, client in runs[most].passes:
        print(f"  {name:<28} {total:7.2f} {client:7.2f}")

    cpus = ",".join(str(c) for c in cores[:most])
    empty_run = run_cluster(build, empty, WORK / "cluster_empty.tif", cpus, most)
    empty_share = empty_run.wall / runs[most].wall
    print(f"\nnine tenths without data, {most} workers: {empty_run.wall:.1f} s, {100 * empty_share:.0f} % of the full "
          f"mosaic's time")

    machine_cores = os.cpu_count() or len(cores)
    minutes = estimate(runs[most].passes, runs[most].moved, pixels, 50, 100, most, machine_cores) / 60
    print(f"\nestimate, 50 gigapixels on 100 machines of {machine_cores} cores like this one: {minutes:.1f} min "
          f"(the workers' share of each pass spread over every core, the client's not, every byte moved through "
          f"one 1 Gbit/s link)")

    print("\n== targets")
    if 1 in runs and 8 in runs:
        speed = runs[1].wall / runs[8].wall
        share = runs[8].client / runs[8].wall
        print(f"8 workers {speed:.2f} times one worker (target >= 7): {'met' if speed >= 7 else 'NOT met'}")
        print(f"the client's own work {100 * share:.1f} % of the 8-worker run (target <= 3 %): "
              f"{'met' if share <= 0.03 else 'NOT met'}")
    print(f"nine tenths empty: {100 * empty_share:.0f} % of the full one's time (target <= 15 %): "
          f"{'met' if empty_share <= 0.15 else 'NOT met'}")
    print(f"50 gigapixels on 100 machines: {minutes:.1f} min (target <= 5): {'met' if minutes <= 5 else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
