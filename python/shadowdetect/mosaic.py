"""Shadow detection of one huge picture (a mosaic) on a Dask cluster.

    python3 -m shadowdetect.mosaic [--scheduler ADDRESS] MOSAIC --mask OUT.tif
                                   [--polygons FILE] [--memory SIZE] [--rows N]

The picture is analysed as one picture, exactly as ``shadowdetect`` analyses
it on one machine (the same mask, byte for byte), its stripes spread over the
workers. Each pass runs one task per stripe; between the passes the client
adds up what the stripes found: the ratio histogram (the 95 % point), the
largest edge energy, the histogram of the ratio image (the Otsu threshold),
and the pieces of the regions that cross stripe borders, which it joins
into regions and decides. The stripes' planes stay on the workers (Dask
spills them to disk beyond the memory limit); only the rows a neighbour's
smoothing needs, the small sums and the compressed mask travel. The sums of
the regions that cross stripe borders are added in raster order, stripe
after stripe, in a chain of small tasks.

Without --scheduler a local cluster of --workers processes is started on
this machine (loopback only). With it, every worker must see MOSAIC at the
same path (a shared file system); the mask is written by this process.

A lost worker costs time, not the result: Dask recomputes what it held. A
stripe that cannot be read stops the run with the reader's message, and no
output is left behind. Exit status 0 on success, 1 on an error, 2 for a
usage error, 130 when interrupted.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import contextlib
import logging
import operator
import os
import re
import sys
import time
import uuid
import zlib
from dataclasses import dataclass, field
from typing import Callable, Optional, Sequence, TextIO

import numpy as np
from distributed import as_completed

from . import mosaic_tasks as tasks
from .cluster import connect
from ._shadowdetect import mosaic_steps as steps

# Bytes a pixel of a stripe takes at most while a step works on it (its
# source pixels, the planes in and out, the padded copies the region steps
# make): what --memory is divided by to size a stripe.
TASK_BYTES_PER_PIXEL = 24
# The share of a worker's memory that one step may take.
WORKING_SET_SHARE = 8
# The least memory a worker can work in (the libraries and GDAL's block
# cache take about 300 MB of it).
MINIMUM_MEMORY = 512 << 20
# At least this many stripes per worker, so that the work spreads evenly.
STRIPES_PER_WORKER = 4

PASSES = (
    "Counting ratios",
    "Mapping ratios and edge energy",
    "Smoothing",
    "Candidate regions",
    "Rejected regions",
    "Surround and contact",
    "Regions across stripes",
    "Writing the mask",
)


@dataclass
class PassTime:
    name: str
    seconds: float  # from the pass's first task to its end
    client_seconds: float = 0.0  # of those, the client's own work: joins, sums, writing


@dataclass
class MosaicSummary:
    """What analyse_mosaic() did."""

    width: int
    height: int
    stripes: int
    stripe_rows: int
    shadow_pixels: int
    seconds: float
    passes: list[PassTime] = field(default_factory=list)
    bytes_moved: int = 0  # between the processes of the cluster, the client's included
    worker_peaks: dict[str, int] = field(default_factory=dict)  # peak resident bytes by worker
    polygons: Optional[int] = None

    @property
    def shadow_pct(self) -> float:
        return 100.0 * self.shadow_pixels / (self.width * self.height)

    @property
    def bytes_per_gigapixel(self) -> float:
        return self.bytes_moved * 1e9 / (self.width * self.height)


# ---------------------------------------------------------------- the run


def stripe_rows(width: int, height: int, memory: int, workers: int) -> int:
    """The rows of a stripe: a step's working set within an eighth of a
    worker's `memory`, and enough stripes for every worker. Dask spills the
    kept planes beyond 60 % of the memory; the rest holds the libraries and
    the memory a worker keeps for its next step."""
    by_memory = max(1, memory // (WORKING_SET_SHARE * TASK_BYTES_PER_PIXEL * width))
    by_spread = max(1, -(-height // (STRIPES_PER_WORKER * max(1, workers))))
    return max(1, min(height, by_memory, by_spread))


def parse_size(text: str) -> int:
    """'512M', '2G', '1500K', '800000' (bytes) as bytes; ValueError else."""
    match = re.fullmatch(r"\s*(\d+(?:\.\d+)?)\s*([KMGT]?)i?B?\s*", text, re.IGNORECASE)
    if not match:
        raise ValueError(f"not a size: {text!r} (say e.g. 512M or 2G)")
    power = "KMGT".find(match.group(2).upper()) + 1 if match.group(2) else 0
    size = int(float(match.group(1)) * 1024**power)
    if size < 1:
        raise ValueError(f"not a size: {text!r}")
    return size


def format_bytes(count: float) -> str:
    for unit in ("B", "KB", "MB", "GB", "TB"):
        if abs(count) < 1000 or unit == "TB":
            return f"{count:.0f} {unit}" if unit == "B" else f"{count:.1f} {unit}"
        count /= 1000
    return f"{count:.1f} TB"


class _Progress:
    """One line per pass on a terminal, rewritten as its stripes finish."""

    def __init__(self, log: Optional[TextIO]):
        self.log = log
        self.live = bool(log) and log.isatty()

    def show(self, number: int, name: str, done: int, total: int) -> None:
        if not self.live:
            return
        print(f"\rpass {number} of {len(PASSES)}, {name}: {done}/{total} stripes\033[K", end="", file=self.log, flush=True)

    def end(self, number: int, name: str, seconds: float) -> None:
        if not self.log:
            return
        line = f"pass {number} of {len(PASSES)}, {name}: {seconds:.1f} s"
        print(f"\r{line}\033[K" if self.live else line, file=self.log, flush=True)


class _Run:
    """One analysis: the stripes, the worker that keeps each, the summary,
    and the passes as methods, each submitting its tasks and reducing their
    results on the client."""

    def __init__(self, client, picture, path: str, rows: int, threads: int, log, on_pass):
        self.client, self.picture, self.threads, self.on_pass = client, picture, threads, on_pass
        self.width, self.height, self.rows = picture.width, picture.height, rows
        self.cuts = [(first, min(self.height, first + rows)) for first in range(0, self.height, rows)]
        self.count = len(self.cuts)
        self.read = (path, picture.bands, picture.scale)
        self.progress = _Progress(log)
        self.summary = MosaicSummary(self.width, self.height, self.count, rows, 0, 0.0)
        self.client_bytes = 0  # what the client sends in the tasks' arguments
        self.run = uuid.uuid4().hex[:8]
        # Each worker takes a block of consecutive stripes and keeps them:
        # only the rows at the blocks' edges travel. A stripe whose worker
        # is gone goes to another.
        addresses = sorted(client.scheduler_info()["workers"])
        self.owners = [addresses[s * len(addresses) // self.count] for s in range(self.count)]
        self.stripe_of: dict[str, int] = {}

    # -- tasks

    def on_stripe_worker(self, s: int, key: str, function, *args):
        """The task function(*args), named `key`, on the worker of stripe s."""
        self.stripe_of[key] = s
        return self.client.submit(function, *args, key=key, workers=[self.owners[s]], allow_other_workers=True)

    def submit(self, s: int, function, *args):
        """The task function(*args) of stripe s, named for both."""
        return self.on_stripe_worker(s, f"{function.__name__}-{s}-{self.run}", function, *args)

    def part(self, future, index: int):
        """Item `index` of the result of `future`, as a key of its own: the
        workers keep the planes apart and move only what a task needs."""
        s = self.stripe_of[future.key]
        return self.on_stripe_worker(s, f"{future.key}-{index}", operator.getitem, future, index)

    # -- passes

    def wait(self, number: int, futures) -> list:
        """Waits for a pass's futures, showing its progress; their results in
        stripe order."""
        name = PASSES[number - 1]
        if self.on_pass:
            self.on_pass(name)
        began = time.perf_counter()
        results = [None] * len(futures)
        index = {future.key: i for i, future in enumerate(futures)}
        self.progress.show(number, name, 0, len(futures))
        for done, future in enumerate(as_completed(futures), start=1):
            results[index[future.key]] = future.result()
            self.progress.show(number, name, done, len(futures))
        self.summary.passes.append(PassTime(name, time.perf_counter() - began))
        return results

    @contextlib.contextmanager
    def on_client(self):
        """The client's own work after a pass, counted in it."""
        began = time.perf_counter()
        yield
        last = self.summary.passes[-1]
        seconds = time.perf_counter() - began
        last.seconds += seconds
        last.client_seconds += seconds
        self.progress.end(len(self.summary.passes), last.name, last.seconds)

    def count_ratios(self) -> float:
        """Pass 1: the ratio histogram, read from the source; returns the
        threshold of the mapping."""
        counted = self.wait(1, [self.submit(s, tasks.count, *self.read, a, b, self.threads)
                                for s, (a, b) in enumerate(self.cuts)])
        with self.on_client():
            histogram = np.sum([h for h, _ in counted], axis=0, dtype=np.int64)
            self.valid_pixels = int(sum(v for _, v in counted))
            self.keeps_validity = self.valid_pixels < self.width * self.height
            return steps.ratio_threshold(histogram, self.valid_pixels)

    def windows(self, mapped) -> list:
        """Per stripe, the first row of the mapped rows its smoothing reads
        and their futures: whole neighbours, or their rows within the halo."""
        halo, cut_rows = steps.SMOOTHING_HALO, {}
        windows = []
        for s, (a, b) in enumerate(self.cuts):
            first, last = max(0, a - halo), min(self.height, b + halo)
            parts = []
            for t in range(first // self.rows, min(self.count, -(-last // self.rows))):
                ta, tb = self.cuts[t]
                lo, hi = max(ta, first) - ta, min(tb, last) - ta
                if (lo, hi) == (0, tb - ta):
                    parts.append(mapped[t])
                    continue
                if (t, lo, hi) not in cut_rows:
                    key = f"{mapped[t].key}-halo-{lo}-{hi}"
                    cut_rows[(t, lo, hi)] = self.on_stripe_worker(t, key, tasks.halo_rows, mapped[t], lo, hi)
                parts.append(cut_rows[(t, lo, hi)])
            windows.append((first, parts))
        return windows

    def ratio_image(self, threshold: float):
        """Passes 2 and 3: the mapped ratios, luma and marks of each stripe,
        the largest edge energy, then the ratio image and its histogram.
        Returns the futures of the ratio image, luma and marks, and the
        threshold of the detection."""
        prepared = [self.submit(s, tasks.prepare, *self.read, a, b, threshold, self.threads)
                    for s, (a, b) in enumerate(self.cuts)]
        mapped, luma, marks = ([self.part(f, i) for f in prepared] for i in range(3))
        windows = self.windows(mapped)
        energies = self.wait(2, [self.submit(s, tasks.energy, parts, first, self.height, a, b, self.threads)
                                 for s, ((first, parts), (a, b)) in enumerate(zip(windows, self.cuts))])
        with self.on_client():
            scale = steps.energy_scale(max(energies + [steps.NO_ENERGY_YET]))
        smoothed = [self.submit(s, tasks.smooth, parts, first, self.height, a, b, scale, marks[s], self.threads)
                    for s, ((first, parts), (a, b)) in enumerate(zip(windows, self.cuts))]
        ratio = [self.part(f, 0) for f in smoothed]
        counts = self.wait(3, [self.part(f, 1) for f in smoothed])
        with self.on_client():
            detection = steps.global_threshold(np.sum(counts, axis=0, dtype=np.int64), self.valid_pixels)
        return ratio, luma, marks, detection

    def stage(self, number: int, futures, join) -> list:
        """A region stage: its steps' new marks stay on the workers, their
        border pieces are joined on the client, stripe after stripe."""
        marks = [self.part(f, 0) for f in futures]
        pieces = self.wait(number, [self.part(f, 1) for f in futures])
        with self.on_client():
            for (a, b), found in zip(self.cuts, pieces):
                join.add_stripe(a, b, self.height, self.width, zlib.decompress(found))
        return marks

    def per_stripe(self, values: list) -> list:
        """Values the client hands to each stripe's task, counted as sent."""
        self.client_bytes += sum(4 * len(v) for v in values)
        return values

    def regions(self, ratio, luma, marks, threshold: int):
        """Passes 4 to 7: the candidates, the rejected regions, the surround
        and contact tests, and the regions across stripe borders. Returns
        the marks' futures and, per stripe, the verdicts of its pieces."""
        candidates, rejected, tested = steps.RefineJoin("reject"), steps.RefineJoin("reaccept"), steps.TestedJoin()
        stripes = list(enumerate(self.cuts))
        marks = self.stage(4, [self.submit(s, tasks.candidates, marks[s], ratio[s], a, self.height, threshold,
                                           self.threads) for s, (a, _) in stripes], candidates)
        levels = self.per_stripe([candidates.levels_of(s) for s in range(self.count)])
        marks = self.stage(5, [self.submit(s, tasks.rejected, marks[s], ratio[s], a, self.height, levels[s],
                                           self.threads) for s, (a, _) in stripes], rejected)
        levels = self.per_stripe([rejected.levels_of(s) for s in range(self.count)])
        marks = self.stage(6, [self.submit(s, tasks.surround, marks[s], ratio[s], luma[s], a, self.height, levels[s],
                                           self.threads) for s, (a, _) in stripes], tested)
        if tested.piece_count == 0:
            self.wait(7, [])
            with self.on_client():
                return marks, [[] for _ in range(self.count)]
        # The sums of the regions across borders in raster order: the state
        # goes from stripe to stripe.
        regions = self.per_stripe([tested.regions_of(s) for s in range(self.count)])
        state = zlib.compress(tested.border_state(self.width, self.height), 1)
        self.client_bytes += len(state)
        for s, (a, _) in enumerate(self.cuts):
            state = self.submit(s, tasks.border, state, marks[s], luma[s], a, self.height, regions[s], self.threads)
        self.wait(7, [state])
        with self.on_client():
            verdicts = steps.border_verdicts(zlib.decompress(state.result()))
            accepted = [[verdicts[r] for r in regions[s]] for s in range(self.count)]
            self.client_bytes += sum(len(a) for a in accepted)
        return marks, accepted

    def write_mask(self, marks, accepted, path: str) -> None:
        """Pass 8: the final marks of each stripe as mask rows, written in
        order as they come, the next stripe unpacked while one is written."""
        finals = [self.submit(s, tasks.final, marks[s], a, self.height, accepted[s], self.threads, self.keeps_validity)
                  for s, (a, _) in enumerate(self.cuts)]
        writer = steps.GrayWriter(path, self.picture, self.keeps_validity)

        def fetch(s: int):
            packed_mask, packed_valid, shadow = finals[s].result()
            finals[s].release()
            shape = (self.cuts[s][1] - self.cuts[s][0], self.width)
            valid = np.frombuffer(zlib.decompress(packed_valid), np.uint8).reshape(shape) if packed_valid else None
            return np.frombuffer(zlib.decompress(packed_mask), np.uint8).reshape(shape), valid, shadow

        if self.on_pass:
            self.on_pass(PASSES[7])
        began, waited = time.perf_counter(), 0.0
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as fetcher:
            ahead = fetcher.submit(fetch, 0)
            for s in range(self.count):
                waiting = time.perf_counter()
                mask, valid, shadow = ahead.result()
                waited += time.perf_counter() - waiting
                if s + 1 < self.count:
                    ahead = fetcher.submit(fetch, s + 1)
                writer.write(mask, valid)
                self.summary.shadow_pixels += shadow
                self.progress.show(8, PASSES[7], s + 1, self.count)
        writer.commit()
        seconds = time.perf_counter() - began
        self.summary.passes.append(PassTime(PASSES[7], seconds, seconds - waited))
        self.progress.end(8, PASSES[7], seconds)


def _analyse(client, mosaic: str, mask: str, polygons, min_pixels, rows, memory, threads, bands, scale, log,
             on_pass) -> MosaicSummary:
    start = time.perf_counter()
    for output in (mask, polygons):
        if output and os.path.abspath(output) == os.path.abspath(mosaic):
            raise ValueError(f"the output {output} is the input")
    if mask and polygons and os.path.abspath(mask) == os.path.abspath(polygons):
        raise ValueError("the mask and the polygons are the same file")
    if rows is not None and rows < 1:
        raise ValueError("a stripe has at least 1 row")
    if threads < 0:
        raise ValueError("threads must be at least 0")
    path = os.path.abspath(mosaic)  # a worker on another host starts in another folder
    if not client.scheduler_info()["workers"]:  # a cluster just started may have none yet
        if log:
            print("waiting for the cluster's first worker", file=log, flush=True)
        client.wait_for_workers(1)
    picture = steps.Mosaic(path, tuple(bands) if bands else None, tuple(scale) if scale else None)
    if rows is None:
        workers = client.scheduler_info()["workers"].values()
        budget = memory or min((w.get("memory_limit") or 0 for w in workers if w.get("memory_limit")), default=2 << 30)
        rows = stripe_rows(picture.width, picture.height, budget, len(workers))
    sent_before = sum(client.run(tasks.bytes_sent).values())

    run = _Run(client, picture, path, rows, threads, log, on_pass)
    threshold = run.count_ratios()
    ratio, luma, marks, detection = run.ratio_image(threshold)
    marks, accepted = run.regions(ratio, luma, marks, detection)
    del ratio, luma
    run.write_mask(marks, accepted, mask)
    summary = run.summary
    if polygons:
        began = time.perf_counter()
        summary.polygons = picture.write_polygons(polygons, mask, min_pixels)
        seconds = time.perf_counter() - began
        summary.passes.append(PassTime("Polygons", seconds, seconds))

    summary.bytes_moved = max(0, sum(client.run(tasks.bytes_sent).values()) - sent_before) + run.client_bytes
    summary.worker_peaks = client.run(tasks.peak_memory)
    summary.seconds = time.perf_counter() - start
    return summary


def analyse_mosaic(
    client,
    mosaic: str,
    mask: str,
    *,
    polygons: Optional[str] = None,
    min_pixels: int = 0,
    rows: Optional[int] = None,
    memory: Optional[int] = None,
    threads: int = 1,
    bands: Optional[Sequence[int]] = None,
    scale: Optional[tuple[float, float]] = None,
    log: Optional[TextIO] = sys.stderr,
    on_pass: Optional[Callable[[str], None]] = None,
) -> MosaicSummary:
    """Analyses the picture `mosaic` on the cluster of `client` and writes
    its shadow mask (255 shadow, 0 not) to `mask`, the file ``shadowdetect
    --mask`` writes, and its polygons to `polygons` if given.

    rows: the rows of a stripe (default: from `memory`, the smallest worker
    memory limit when not given). threads: the threads of each task. bands,
    scale: as ``shadowdetect --bands`` and ``--scale``. on_pass(name) is
    called as each pass starts. Raises OSError with the reader's or writer's
    message, ValueError for a usage error; nothing is written then."""
    # Work stealing would move a queued task to an idle worker, and with it
    # the planes of its stripe: the stripes stay where they are instead.
    was_stealing = client.run_on_scheduler(tasks.set_stealing, False)
    try:
        return _analyse(client, mosaic, mask, polygons, min_pixels, rows, memory, threads, bands, scale, log, on_pass)
    finally:
        if was_stealing:
            client.run_on_scheduler(tasks.set_stealing, True)


def print_summary(summary: MosaicSummary, out: TextIO) -> None:
    pixels = summary.width * summary.height
    print(
        f"{summary.width} x {summary.height} pixels ({pixels / 1e6:.1f} MP) in {summary.stripes} stripes of "
        f"{summary.stripe_rows} rows: {summary.shadow_pct:.2f} % shadow, {summary.seconds:.1f} s "
        f"({1000 * summary.seconds / (pixels / 1e6):.1f} ms/MP)",
        file=out,
    )
    print(f"  {'pass':<32} {'seconds':>8} {'of which the client':>20}", file=out)
    for step in summary.passes:
        print(f"  {step.name:<32} {step.seconds:8.2f} {step.client_seconds:20.2f}", file=out)
    print(
        f"  moved between processes: {format_bytes(summary.bytes_moved)} "
        f"({format_bytes(summary.bytes_per_gigapixel)} per gigapixel)",
        file=out,
    )
    for worker, peak in sorted(summary.worker_peaks.items()):
        print(f"  peak memory of {worker}: {format_bytes(peak)}", file=out)
    if summary.polygons is not None:
        print(f"  polygons: {summary.polygons}", file=out)


def _parse(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m shadowdetect.mosaic",
        description="Finds the shadows of one huge picture (a mosaic: a VRT or a large GeoTIFF) on a Dask "
        "cluster, exactly as `shadowdetect` finds them on one machine.",
    )
    parser.add_argument("mosaic", metavar="MOSAIC", help="the picture (every worker must see it at this path)")
    parser.add_argument("--mask", required=True, metavar="OUT.tif", help="the shadow mask (255 shadow, 0 not)")
    parser.add_argument("--polygons", metavar="FILE", help="also the shadow polygons (.gpkg, .geojson, .fgb, .shp)")
    parser.add_argument("--min-pixels", type=int, default=0, metavar="N", help="leave smaller regions out of --polygons")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler, e.g. tcp://HOST:8786 "
                        "(default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, metavar="N", help="processes of a local cluster (default 2)")
    parser.add_argument("--memory", metavar="SIZE", help="the memory of each worker, e.g. 2G (default: a local "
                        "worker's share of a quarter of the machine; a cluster's own limits)")
    parser.add_argument("--rows", type=int, metavar="N", help="rows of a stripe (default: from --memory)")
    parser.add_argument("--threads", type=int, default=1, metavar="N", help="threads of each task (default 1)")
    parser.add_argument("--bands", metavar="R,G,B", help="the red, green and blue bands (1-based)")
    parser.add_argument("--scale", metavar="LOW,HIGH", help="the sample range of wider samples mapped to 0..255")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress and no summary")
    args = parser.parse_args(argv)
    try:
        args.memory = parse_size(args.memory) if args.memory else None
        if args.memory is not None and args.memory < MINIMUM_MEMORY:
            raise ValueError("--memory: a worker needs at least 512M")
        args.bands = _numbers(args.bands, int, 3, "--bands") if args.bands else None
        args.scale = _numbers(args.scale, float, 2, "--scale") if args.scale else None
    except ValueError as error:
        parser.error(str(error))
    if args.workers < 1 or args.threads < 0 or (args.rows is not None and args.rows < 1) or args.min_pixels < 0:
        parser.error("--workers and --rows must be at least 1, --threads and --min-pixels at least 0")
    return args


def _numbers(text: str, kind, count: int, option: str):
    try:
        values = tuple(kind(part) for part in text.split(","))
    except ValueError:
        values = ()
    if len(values) != count:
        raise ValueError(f"{option} takes {count} numbers separated by commas")
    return values


def local_memory(workers: int, memory: Optional[int]) -> int:
    """Each local worker's memory: `memory`, or a share of a quarter of the
    machine's."""
    if memory is not None:
        return memory
    physical = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    return max(MINIMUM_MEMORY, physical // 4 // workers)


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = _parse(argv)
    log = None if args.quiet else sys.stderr
    try:
        # A worker's memory beyond its kept planes (the libraries, GDAL's
        # block cache) does not shrink: paused beyond 80 %, it would wait for
        # ever. Spilling the planes keeps it within the limit instead.
        with connect(args.scheduler, args.workers, silence_logs=logging.CRITICAL,
                     memory_limit=local_memory(args.workers, args.memory),
                     config={"distributed.worker.memory.pause": False}) as client:
            summary = analyse_mosaic(
                client,
                args.mosaic,
                args.mask,
                polygons=args.polygons,
                min_pixels=args.min_pixels,
                rows=args.rows,
                memory=args.memory,
                threads=args.threads,
                bands=args.bands,
                scale=args.scale,
                log=log,
            )
    except KeyboardInterrupt:
        print("shadowdetect.mosaic: Interrupted", file=sys.stderr)
        return 130
    except ValueError as error:
        print(f"shadowdetect.mosaic: {error}", file=sys.stderr)
        return 2
    except Exception as error:  # the reader's or writer's message, or the cluster's
        print(f"shadowdetect.mosaic: {error}", file=sys.stderr)
        return 1
    if log:
        print_summary(summary, log)
    return 0


if __name__ == "__main__":
    sys.exit(main())
