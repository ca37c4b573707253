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
smoothing needs and the findings travel, and the workers write the mask's
pieces where they hold its stripes. The sums of
the regions that cross stripe borders are added in raster order on the
client, from the rows each stripe's task collected of them.

Without --scheduler a local cluster of --workers processes is started on
this machine (loopback only). With it, every worker must see MOSAIC and
the mask's folder at the same paths (a shared file system): each worker
compresses the pieces of the mask it holds the stripes of into that folder,
and this process joins them into the mask without recompressing them.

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
import sys
import time
import uuid
import zlib
from dataclasses import dataclass, field
from typing import Callable, Optional, Sequence, TextIO

from distributed import as_completed

from . import mosaic_tasks as tasks
from .cluster import connect
from ._shadowdetect import mosaic_steps as steps

# The least memory a worker can work in (the libraries and GDAL's block
# cache take much of it).
MINIMUM_MEMORY = 512 << 20
# The pass that writes the result, after the analysis's own passes.
WRITING = "Writing the mask"
# The rows of the mask's pieces are multiples of this: whole rows of tiles.
PIECE_ROWS = 512
# The detection methods, as shadowdetect --method names them.
METHODS = ("specified", "robust")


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
    canvas_stripes: int = 0  # stripes of empty canvas that took the canvas's rows, summed over the passes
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
    """The rows of a stripe (the analysis's memory model, see
    analysis/memory_model.h): a step's working set within an eighth of a
    worker's `memory`, and enough stripes for every worker."""
    return steps.band_rows(memory, width, height, workers)


def parse_size(text: str) -> int:
    """'512M', '2G', '1500K', '800000' (bytes) as bytes; ValueError else."""
    return steps.parse_size(text.strip())


def format_bytes(count: float) -> str:
    """'1.5 GB' (powers of 1024), as the command line writes sizes."""
    return steps.format_bytes(int(count))


class _Progress:
    """One line per pass on a terminal, rewritten as its stripes finish."""

    def __init__(self, log: Optional[TextIO], passes: int):
        self.log, self.passes = log, passes
        self.live = bool(log) and log.isatty()

    def show(self, number: int, name: str, done: int, total: int) -> None:
        if not self.live:
            return
        print(f"\rpass {number} of {self.passes}, {name}: {done}/{total} stripes\033[K", end="", file=self.log,
              flush=True)

    def end(self, number: int, name: str, seconds: float) -> None:
        if not self.log:
            return
        line = f"pass {number} of {self.passes}, {name}: {seconds:.1f} s"
        print(f"\r{line}\033[K" if self.live else line, file=self.log, flush=True)


class _Run:
    """One analysis: the stripes, the worker that keeps each, the summary,
    and the groups of passes of the analysis's plan, as the Python module
    gives them, each run on every stripe and reduced on the client."""

    def __init__(self, client, picture, path: str, rows: int, threads: int, method: str, log, on_pass):
        self.client, self.picture, self.threads, self.on_pass = client, picture, threads, on_pass
        self.method = method
        self.width, self.height, self.rows = picture.width, picture.height, rows
        self.cuts = [(first, min(self.height, first + rows)) for first in range(0, self.height, rows)]
        self.count = len(self.cuts)
        self.source = (path, picture.bands, picture.scale, picture.nir)
        self.groups = steps.groups(method)
        self.progress = _Progress(log, len(self.groups) + 1)
        self.summary = MosaicSummary(self.width, self.height, self.count, rows, 0, 0.0)
        self.client_bytes = 0  # what the client sends in the tasks' arguments
        self.run = uuid.uuid4().hex[:8]
        self.decisions = steps.Decisions(self.width, self.height, self.cuts, method)
        # Per plane, the future of each stripe's rows, on its stripe's worker.
        self.planes: dict[str, list] = {}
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

    def part(self, future, index):
        """Item `index` of the result of `future`, as a key of its own: the
        workers keep the planes apart and move only what a task needs."""
        s = self.stripe_of[future.key]
        return self.on_stripe_worker(s, f"{future.key}-{index}", operator.getitem, future, index)

    def sent(self, value: bytes) -> bytes:
        """Bytes the client hands to a task, counted as sent."""
        self.client_bytes += len(value)
        return value

    # -- the passes

    def window(self, name: str, s: int, halo: int, cut_rows: dict):
        """The first row of the rows of plane `name` that stripe s reads and
        their futures: its own, and its neighbours' rows within the halo."""
        a, b = self.cuts[s]
        first, last = max(0, a - halo), min(self.height, b + halo)
        parts = []
        for t in range(first // self.rows, min(self.count, -(-last // self.rows))):
            ta, tb = self.cuts[t]
            lo, hi = max(ta, first) - ta, min(tb, last) - ta
            future = self.planes[name][t]
            if (lo, hi) == (0, tb - ta):
                parts.append(future)
                continue
            if (name, t, lo, hi) not in cut_rows:
                key = f"{future.key}-rows-{lo}-{hi}"
                cut_rows[(name, t, lo, hi)] = self.on_stripe_worker(t, key, tasks.rows_of, future, lo, hi)
            parts.append(cut_rows[(name, t, lo, hi)])
        return first, parts

    def run_group(self, number: int, group: dict) -> None:
        """A group of passes on every stripe: each stripe's planes stay on
        its worker, their findings are reduced on the client."""
        g = number - 1
        name = group["name"]
        if self.on_pass:
            self.on_pass(name)
        found = []
        if self.decisions.needed(g):
            cut_rows: dict = {}
            kept = [plane for plane in group["outputs"]
                    if (plane != "validity" or self.picture.has_validity) and (plane != "nir" or self.picture.has_nir)]
            outputs: dict[str, list] = {plane: [] for plane in kept}
            canvas = None  # the group's rows of the empty canvas, made once for every stripe of it
            for s, (a, b) in enumerate(self.cuts):
                key = f"group-{g}-{s}-{self.run}"
                if self.decisions.takes_empty_rows(g, s):
                    if canvas is None:
                        canvas = self.client.submit(
                            tasks.canvas_rows, g, self.width, self.decisions.canvas, self.picture.has_nir,
                            self.sent(self.decisions.for_band(s)), self.threads, self.method,
                            self.picture.pixel_metres, key=f"canvas-{g}-{self.run}")
                    done = self.on_stripe_worker(s, key, tasks.empty_group, canvas, b - a)
                    self.summary.canvas_stripes += 1
                else:
                    inputs = {plane: self.window(plane, s, halo, cut_rows) for plane, halo in group["inputs"]
                              if plane in self.planes}
                    done = self.on_stripe_worker(
                        s, key, tasks.group, g, a, b, self.width, self.height, inputs,
                        self.sent(self.decisions.for_band(s)), self.source if group["reads_source"] else None,
                        self.threads, self.method, self.picture.pixel_metres)
                planes = self.part(done, 0)
                for plane in kept:
                    outputs[plane].append(self.part(planes, plane))
                found.append(self.part(done, 1))
            adding = self.wait(number, name, found, g)
            self.planes.update(outputs)
        else:
            self.summary.passes.append(PassTime(name, 0.0))
            adding = None
        with self.on_client():
            if adding is not None:
                self.summary.passes[-1].client_seconds += adding
                self.decisions.decide(g)
            for plane in list(self.planes):  # planes no later group reads
                if steps.last_reader(plane, self.method) <= g and not (plane == "marks" and g == len(self.groups) - 1):
                    del self.planes[plane]

    def wait(self, number: int, name: str, futures, g: Optional[int]):
        """Waits for a pass's futures, showing its progress. With a group g,
        hands their findings to its reduction in stripe order as they come
        and returns the seconds that took the client; else returns their
        results in order."""
        began, adding = time.perf_counter(), 0.0
        results = [None] * len(futures)
        index = {future.key: i for i, future in enumerate(futures)}
        self.progress.show(number, name, 0, len(futures))
        added = 0
        for done, future in enumerate(as_completed(futures), start=1):
            results[index[future.key]] = future.result()
            self.progress.show(number, name, done, len(futures))
            start = time.perf_counter()
            while g is not None and added < len(results) and results[added] is not None:
                self.decisions.add(g, added, zlib.decompress(results[added]))
                results[added] = b""
                added += 1
            adding += time.perf_counter() - start
        self.summary.passes.append(PassTime(name, time.perf_counter() - began))
        return adding if g is not None else results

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

    def analyse(self) -> None:
        for number, group in enumerate(self.groups, start=1):
            self.run_group(number, group)
        self.summary.shadow_pixels = self.decisions.shadow_pixels

    def write_mask(self, path: str) -> None:
        """The last pass: the final marks as the mask, each piece of 512-row
        multiples compressed by the worker that holds most of its stripes into
        a file beside the mask, then the pieces assembled into the mask by
        copying their compressed tiles."""
        keeps_validity = self.decisions.valid_pixels < self.width * self.height
        masks = [self.on_stripe_worker(s, f"mask-{s}-{self.run}", tasks.mask, marks, keeps_validity)
                 for s, marks in enumerate(self.planes.pop("marks"))]
        if self.on_pass:
            self.on_pass(WRITING)
        number = len(self.groups) + 1
        began = time.perf_counter()
        folder = f"{os.path.abspath(path)}.pieces-{self.run}"  # a worker on another host starts elsewhere
        os.mkdir(folder)
        try:
            rows = PIECE_ROWS * max(1, round(self.rows / PIECE_ROWS))
            futures = []
            for p, top in enumerate(range(0, self.height, rows)):
                bottom = min(self.height, top + rows)
                stripes = range(top // self.rows, (bottom - 1) // self.rows + 1)
                parts = [(self.cuts[s][0], masks[s]) for s in stripes]
                futures.append(self.on_stripe_worker(
                    stripes[len(stripes) // 2], f"piece-{p}-{self.run}", tasks.mask_piece,
                    os.path.join(folder, f"{p}.piece"), self.width, self.height, top, bottom, keeps_validity,
                    self.threads, parts))
            descriptions = self.wait(number, WRITING, futures, None)
            with self.on_client():
                pieces = [(os.path.join(folder, f"{p}.piece"), d) for p, d in enumerate(descriptions)]
                self.picture.assemble_mask(path, pieces)
        finally:
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            os.rmdir(folder)
        self.progress.end(number, WRITING, time.perf_counter() - began)


def _analyse(client, mosaic: str, mask: str, polygons, min_pixels, rows, memory, threads, method, nir_band, bands,
             scale, log, on_pass) -> MosaicSummary:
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
    if method not in METHODS:
        raise ValueError(f"method must be one of {', '.join(METHODS)}, not {method}")
    path = os.path.abspath(mosaic)  # a worker on another host starts in another folder
    if not client.scheduler_info()["workers"]:  # a cluster just started may have none yet
        if log:
            print("waiting for the cluster's first worker", file=log, flush=True)
        client.wait_for_workers(1)
    if nir_band is not None and method != "robust":
        raise ValueError("nir_band needs the robust method")
    # The robust method reads the near infrared: the band given, else the one GDAL calls so (0).
    nir = (nir_band or 0) if method == "robust" else None
    picture = steps.Mosaic(path, tuple(bands) if bands else None, tuple(scale) if scale else None, nir)
    if rows is None:
        workers = client.scheduler_info()["workers"].values()
        budget = memory or min((w.get("memory_limit") or 0 for w in workers if w.get("memory_limit")), default=2 << 30)
        rows = stripe_rows(picture.width, picture.height, budget, len(workers))
    sent_before = sum(client.run(tasks.bytes_sent).values())

    run = _Run(client, picture, path, rows, threads, method, log, on_pass)
    run.analyse()
    run.write_mask(mask)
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
    method: str = "specified",
    nir_band: Optional[int] = None,
    bands: Optional[Sequence[int]] = None,
    scale: Optional[tuple[float, float]] = None,
    log: Optional[TextIO] = sys.stderr,
    on_pass: Optional[Callable[[str], None]] = None,
) -> MosaicSummary:
    """Analyses the picture `mosaic` on the cluster of `client` and writes
    its shadow mask (255 shadow, 0 not) to `mask`, the file ``shadowdetect
    --mask`` writes, and its polygons to `polygons` if given.

    rows: the rows of a stripe (default: from `memory`, the smallest worker
    memory limit when not given). threads: the threads of each task. method:
    the detection, "specified" or "robust" (as ``shadowdetect --method``).
    nir_band: the near-infrared band of the robust method (as ``--nir-band``). bands,
    scale: as ``shadowdetect --bands`` and ``--scale``. on_pass(name) is
    called as each pass starts. Raises OSError with the reader's or writer's
    message, ValueError for a usage error; nothing is written then."""
    # Work stealing would move a queued task to an idle worker, and with it
    # the planes of its stripe: the stripes stay where they are instead.
    was_stealing = client.run_on_scheduler(tasks.set_stealing, False)
    try:
        return _analyse(client, mosaic, mask, polygons, min_pixels, rows, memory, threads, method, nir_band, bands,
                        scale, log, on_pass)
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
    if summary.canvas_stripes:
        print(f"  stripes of empty canvas spared, over the passes: {summary.canvas_stripes}", file=out)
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
                        "worker's share of half the machine's memory; a cluster's own limits)")
    parser.add_argument("--rows", type=int, metavar="N", help="rows of a stripe (default: from --memory)")
    parser.add_argument("--threads", type=int, default=1, metavar="N", help="threads of each task (default 1)")
    parser.add_argument("--method", choices=METHODS, default="specified",
                        help="the detection, as shadowdetect --method (default: specified)")
    parser.add_argument("--nir-band", type=int, metavar="N",
                        help="with --method robust: the near-infrared band (default: a band GDAL calls so)")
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
    if args.nir_band is not None and (args.nir_band < 1 or args.method != "robust"):
        parser.error("--nir-band takes a band number from 1, with --method robust")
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
    """Each local worker's memory: `memory`, or a share of half the
    machine's, as much as `shadowdetect` takes by default: the workers hold
    the picture's planes between the passes, and a smaller share spills them
    to disk and cuts the picture into stripes so short that the scheduling
    of their tasks outweighs their work."""
    if memory is not None:
        return memory
    physical = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    return max(MINIMUM_MEMORY, physical // 2 // workers)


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
                method=args.method,
                nir_band=args.nir_band,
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
