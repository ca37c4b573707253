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
import resource
import sys
import tempfile
import time
import uuid
import zlib
from dataclasses import dataclass, field
from typing import Callable, Optional, Sequence, TextIO

import numpy as np

from ._shadowdetect import keep_freed_memory
from ._shadowdetect import mosaic_steps as steps

# Bytes a pixel of a stripe takes at most while a step works on it (its
# source pixels, the planes in and out, the padded copies the region steps
# make): what --memory is divided by to size a stripe.
TASK_BYTES_PER_PIXEL = 24
# The share of a worker's memory that one step may take.
WORKING_SET_SHARE = 8
# Bytes a pixel that the workers keep between the passes (marks, luma, and
# the mapped ratios or the ratio image).
KEPT_BYTES_PER_PIXEL = 3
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


# ---------------------------------------------------------------- tasks
# Module-level functions: the workers import them by name.


def _count(path, bands, scale, first, last, threads):
    # A worker makes and frees planes of the same sizes stripe after
    # stripe: reused memory costs less than fresh pages.
    keep_freed_memory()
    return steps.count_ratios(path, bands, scale, first, last, threads)


def _prepare(path, bands, scale, first, last, threshold, threads):
    return steps.prepare_rows(path, bands, scale, first, last, threshold, threads)


def _rows(plane, first, last):
    """Rows [first, last) of a stripe's plane: what a neighbour needs of it."""
    return np.ascontiguousarray(plane[first:last])


def _window(parts):
    return parts[0] if len(parts) == 1 else np.concatenate(parts)


def _energy(parts, window_first, height, first, last, threads):
    return steps.largest_energy(_window(parts), window_first, height, first, last, threads)


def _smooth(parts, window_first, height, first, last, scale, marks, threads):
    return steps.smooth_rows(_window(parts), window_first, height, first, last, scale, marks, threads)


# The region steps hand on their new marks and their border pieces; the
# pieces and the surround state travel compressed (their histograms and rows
# are mostly zeros and runs of the same marks).


def _packed(stage_result):
    marks, pieces = stage_result
    return marks, zlib.compress(pieces, 1)


def _candidates(marks, ratio, first, height, threshold, threads):
    return _packed(steps.candidate_step(marks, ratio, first, height, threshold, threads))


def _rejected(marks, ratio, first, height, levels, threads):
    return _packed(steps.rejected_step(marks, ratio, first, height, levels, threads))


def _surround(marks, ratio, luma, first, height, levels, threads):
    return _packed(steps.surround_step(marks, ratio, luma, first, height, levels, threads))


def _border(state, marks, luma, first, height, regions, threads):
    state = steps.border_rows(zlib.decompress(state), marks, luma, first, height, regions, threads)
    return zlib.compress(state, 1)


def _final(marks, first, height, accepted, threads, keeps_validity):
    mask, valid, shadow = steps.final_rows(marks, first, height, accepted, threads)
    packed_valid = zlib.compress(valid.tobytes(), 1) if keeps_validity else None
    return zlib.compress(mask.tobytes(), 1), packed_valid, shadow


async def _set_stealing(on: bool, dask_scheduler=None) -> bool:
    """Starts or stops the scheduler's work stealing; whether it was on.
    Stealing moves a queued task to an idle worker, and with it the planes
    of its stripe: the stripes stay where they are instead."""
    stealing = dask_scheduler.extensions.get("stealing")
    if stealing is None:
        return False
    was_on = "stealing" in dask_scheduler.periodic_callbacks
    await (stealing.start() if on else stealing.stop())
    return was_on


def _peak_memory() -> int:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def _bytes_sent(dask_worker) -> int:
    return dask_worker.transfer_outgoing_bytes_total


# ---------------------------------------------------------------- the run


def stripe_rows(width: int, height: int, memory: int, workers: int) -> int:
    """The rows of a stripe: a step's working set within an eighth of a
    worker's `memory`, and enough stripes for every worker. Dask spills the
    kept planes beyond 60 % of the memory and pauses a worker beyond 80 %
    (the worker keeps the memory it freed, for the next stripe)."""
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
        end = "\r" if self.live else ""
        print(f"{end}pass {number} of {len(PASSES)}, {name}: {seconds:.1f} s\033[K" if self.live else
              f"pass {number} of {len(PASSES)}, {name}: {seconds:.1f} s", file=self.log, flush=True)


def _analyse(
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
    """analyse_mosaic() with the scheduler's work stealing off."""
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
    picture = steps.Mosaic(path, tuple(bands) if bands else None, tuple(scale) if scale else None)
    width, height = picture.width, picture.height
    workers = client.scheduler_info()["workers"]
    if rows is None:
        limits = [w.get("memory_limit") or 0 for w in workers.values()]
        budget = memory or min((limit for limit in limits if limit), default=2 << 30)
        rows = stripe_rows(width, height, budget, len(workers))
    cuts = [(first, min(height, first + rows)) for first in range(0, height, rows)]
    count = len(cuts)
    read = (path, picture.bands, picture.scale)
    progress = _Progress(log)
    summary = MosaicSummary(width, height, count, rows, 0, 0.0)
    sent_before = sum(client.run(_bytes_sent).values())
    client_bytes = 0  # what the client sends in the tasks' arguments

    def run_pass(number: int, futures) -> list:
        """Waits for the pass's futures, showing its progress; their results
        in stripe order."""
        from distributed import as_completed

        name = PASSES[number - 1]
        if on_pass:
            on_pass(name)
        began = time.perf_counter()
        results = [None] * len(futures)
        index = {future.key: i for i, future in enumerate(futures)}
        progress.show(number, name, 0, len(futures))
        for done, future in enumerate(as_completed(futures), start=1):
            results[index[future.key]] = future.result()
            progress.show(number, name, done, len(futures))
        summary.passes.append(PassTime(name, time.perf_counter() - began))
        return results

    def end_pass(client_began: float) -> None:
        """Adds the client's work since `client_began` to the last pass."""
        last = summary.passes[-1]
        client_seconds = time.perf_counter() - client_began
        last.seconds += client_seconds
        last.client_seconds += client_seconds
        progress.end(len(summary.passes), last.name, last.seconds)

    run = uuid.uuid4().hex[:8]

    # Each worker takes a block of consecutive stripes and keeps them: only
    # the rows at the blocks' edges travel. A stripe whose worker is gone
    # goes to another.
    addresses = sorted(workers)
    owners = [addresses[s * len(addresses) // count] for s in range(count)]
    stripe_of: dict[str, int] = {}

    def submit(s: int, function, *args):
        """The task function(*args) of stripe s, named for both."""
        key = f"{function.__name__.strip('_')}-{s}-{run}"
        stripe_of[key] = s
        return client.submit(function, *args, key=key, workers=[owners[s]], allow_other_workers=True)

    def part(future, index):
        """Item `index` of the result of `future`, as a key of its own: the
        workers keep the planes apart and move only what a task needs."""
        owner = owners[stripe_of[future.key]]
        key = f"{future.key}-{index}"
        return client.submit(operator.getitem, future, index, key=key, workers=[owner], allow_other_workers=True)

    # 1. The ratio histogram, read from the source.
    counted = run_pass(1, [submit(s, _count, *read, a, b, threads) for s, (a, b) in enumerate(cuts)])
    began = time.perf_counter()
    histogram = np.sum([h for h, _ in counted], axis=0, dtype=np.int64)
    valid_pixels = int(sum(v for _, v in counted))
    keeps_validity = valid_pixels < width * height
    threshold = steps.ratio_threshold(histogram, valid_pixels)
    end_pass(began)

    # 2. The mapped ratios, luma and marks of each stripe, kept on its
    # worker; the largest edge energy from them and their neighbours' rows.
    prepared = [submit(s, _prepare, *read, a, b, threshold, threads) for s, (a, b) in enumerate(cuts)]
    mapped = [part(f, 0) for f in prepared]
    luma = [part(f, 1) for f in prepared]
    marks = [part(f, 2) for f in prepared]
    del prepared
    halo = steps.SMOOTHING_HALO
    slices: dict[tuple[int, int, int], object] = {}

    def window(s: int):
        """The mapped rows around stripe s: whole neighbours, or the rows of
        them within the halo."""
        first, last = max(0, cuts[s][0] - halo), min(height, cuts[s][1] + halo)
        parts = []
        for t in range(max(0, first // rows), min(count, -(-last // rows))):
            a, b = cuts[t]
            lo, hi = max(a, first) - a, min(b, last) - a
            if (lo, hi) == (0, b - a):
                parts.append(mapped[t])
            else:
                if (t, lo, hi) not in slices:
                    slices[(t, lo, hi)] = client.submit(_rows, mapped[t], lo, hi, key=f"{mapped[t].key}-rows-{lo}-{hi}",
                                                        workers=[owners[t]], allow_other_workers=True)
                parts.append(slices[(t, lo, hi)])
        return first, parts

    windows = [window(s) for s in range(count)]
    energies = run_pass(
        2, [submit(s, _energy, parts, wf, height, a, b, threads) for s, ((wf, parts), (a, b)) in enumerate(zip(windows, cuts))]
    )
    began = time.perf_counter()
    energy_scale = steps.energy_scale(max(energies + [steps.NO_ENERGY_YET]))
    end_pass(began)

    # 3. The ratio image and its histogram.
    smoothed = [
        submit(s, _smooth, parts, wf, height, a, b, energy_scale, marks[s], threads)
        for s, ((wf, parts), (a, b)) in enumerate(zip(windows, cuts))
    ]
    ratio = [part(f, 0) for f in smoothed]
    ratio_counts = run_pass(3, [part(f, 1) for f in smoothed])
    began = time.perf_counter()
    del smoothed, windows, mapped
    slices.clear()
    ratio_threshold = steps.global_threshold(np.sum(ratio_counts, axis=0, dtype=np.int64), valid_pixels)
    end_pass(began)

    # 4-6. The region stages: each stripe's step, then the joining of the
    # pieces that cross stripe borders, in order, on the client.
    def stage(number: int, futures, join) -> list:
        marks_out = [part(f, 0) for f in futures]
        pieces = run_pass(number, [part(f, 1) for f in futures])
        began = time.perf_counter()
        for s, ((a, b), found) in enumerate(zip(cuts, pieces)):
            join.add_stripe(a, b, height, width, zlib.decompress(found))
        end_pass(began)
        return marks_out

    candidates = steps.RefineJoin("reject")
    marks = stage(
        4, [submit(s, _candidates, marks[s], ratio[s], a, height, ratio_threshold, threads)
            for s, (a, _) in enumerate(cuts)], candidates)
    rejected = steps.RefineJoin("reaccept")
    levels = [candidates.levels_of(s) for s in range(count)]
    client_bytes += sum(4 * len(l) for l in levels)
    marks = stage(
        5, [submit(s, _rejected, marks[s], ratio[s], a, height, levels[s], threads)
            for s, (a, _) in enumerate(cuts)], rejected)
    tested = steps.TestedJoin()
    levels = [rejected.levels_of(s) for s in range(count)]
    client_bytes += sum(4 * len(l) for l in levels)
    marks = stage(
        6, [submit(s, _surround, marks[s], ratio[s], luma[s], a, height, levels[s], threads)
            for s, (a, _) in enumerate(cuts)], tested)
    del ratio

    # 7. The regions that cross stripe borders: their sums in raster order,
    # the state handed from stripe to stripe.
    accepted: list[list[int]] = [[] for _ in range(count)]
    if tested.piece_count > 0:
        regions = [tested.regions_of(s) for s in range(count)]
        client_bytes += sum(4 * len(r) for r in regions)
        state = zlib.compress(tested.border_state(width, height), 1)
        client_bytes += len(state)
        chain = []
        for s, (a, _) in enumerate(cuts):
            state = submit(s, _border, state, marks[s], luma[s], a, height, regions[s], threads)
            chain.append(state)
        run_pass(7, [chain[-1]])
        began = time.perf_counter()
        verdicts = steps.border_verdicts(zlib.decompress(chain[-1].result()))
        del chain, state
        accepted = [[verdicts[r] for r in regions[s]] for s in range(count)]
        client_bytes += sum(len(a) for a in accepted)
        end_pass(began)
    else:
        run_pass(7, [])
        end_pass(time.perf_counter())
    del luma

    # 8. The mask, written in order as the stripes' rows come.
    finals = [
        submit(s, _final, marks[s], a, height, accepted[s], threads, keeps_validity) for s, (a, _) in enumerate(cuts)
    ]
    del marks
    writer = steps.GrayWriter(mask, picture, keeps_validity)

    def fetch(s: int):
        """Stripe s's mask and validity rows, unpacked, and its shadow pixels."""
        packed_mask, packed_valid, shadow = finals[s].result()
        finals[s].release()
        rows = (cuts[s][1] - cuts[s][0], width)
        valid = np.frombuffer(zlib.decompress(packed_valid), np.uint8).reshape(rows) if keeps_validity else None
        return np.frombuffer(zlib.decompress(packed_mask), np.uint8).reshape(rows), valid, shadow

    began = time.perf_counter()
    waited = 0.0
    if on_pass:
        on_pass(PASSES[7])
    # The next stripe is fetched and unpacked while this one is written.
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as fetcher:
        ahead = fetcher.submit(fetch, 0)
        for s in range(count):
            waiting = time.perf_counter()
            rows_mask, rows_valid, shadow = ahead.result()
            waited += time.perf_counter() - waiting
            if s + 1 < count:
                ahead = fetcher.submit(fetch, s + 1)
            writer.write(rows_mask, rows_valid)
            summary.shadow_pixels += shadow
            progress.show(8, PASSES[7], s + 1, count)
    writer.commit()
    seconds = time.perf_counter() - began
    summary.passes.append(PassTime(PASSES[7], seconds, seconds - waited))
    progress.end(8, PASSES[7], seconds)

    if polygons:
        began = time.perf_counter()
        summary.polygons = picture.write_polygons(polygons, mask, min_pixels)
        seconds = time.perf_counter() - began
        summary.passes.append(PassTime("Polygons", seconds, seconds))

    sent = sum(client.run(_bytes_sent).values()) - sent_before
    summary.bytes_moved = max(0, sent) + client_bytes
    summary.worker_peaks = client.run(_peak_memory)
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
    was_stealing = client.run_on_scheduler(_set_stealing, False)
    try:
        return _analyse(client, mosaic, mask, polygons=polygons, min_pixels=min_pixels, rows=rows, memory=memory,
                        threads=threads, bands=bands, scale=scale, log=log, on_pass=on_pass)
    finally:
        if was_stealing:
            client.run_on_scheduler(_set_stealing, True)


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


@contextlib.contextmanager
def connect(scheduler: Optional[str], workers: int, memory: Optional[int]):
    """A client of the cluster at `scheduler`, or of a local cluster of
    `workers` processes with `memory` each (loopback only, no dashboard)."""
    from distributed import Client, LocalCluster

    if scheduler:
        with Client(scheduler) as client:
            yield client
        return
    if memory is None:
        physical = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
        memory = max(256 << 20, physical // 4 // workers)
    with LocalCluster(
        n_workers=workers,
        threads_per_worker=1,
        processes=True,
        memory_limit=memory,
        host="127.0.0.1",
        dashboard_address=None,
        local_directory=tempfile.gettempdir(),
        silence_logs=logging.CRITICAL,
    ) as cluster, Client(cluster) as client:
        yield client


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = _parse(argv)
    log = None if args.quiet else sys.stderr
    try:
        with connect(args.scheduler, args.workers, args.memory) as client:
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
    # The tasks are sent by reference to the module the workers import, not
    # by value from __main__.
    from shadowdetect import mosaic as _installed

    sys.exit(_installed.main())
