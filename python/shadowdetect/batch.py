"""Shadow detection of many pictures on a Dask cluster, one task per picture.

    python3 -m shadowdetect.batch [--scheduler ADDRESS] --out-dir DIR
                                  [--ratio] [--mask] [--marks] [--polygons]
                                  [--format tif|png|bmp|jpg] [--min-pixels N]
                                  [--method specified|robust] PICTURE...

Each task runs shadowdetect.process_file on a worker: the files written are
those of ``shadowdetect --out-dir DIR``. Without --scheduler a local cluster
is started on this machine (loopback only); with it, the batch runs on the
cluster whose scheduler listens at ADDRESS, every worker seeing the pictures
and DIR at the same paths (a shared file system).

A failed task is retried (--retries); a picture that still fails is
reported, and the others go on. The summary (picture, width, height, shadow
%, seconds, error) goes to DIR/summary.csv. A picture whose results all exist
already is skipped (the library writes each file complete or not at all), so
running the same command again resumes an interrupted batch. The exit status
is 0 when every picture succeeded, 1 when any failed, 2 for a usage error.
"""

from __future__ import annotations

import argparse
import csv
import logging
import os
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Callable, Iterable, Optional, Sequence, TextIO

import shadowdetect
from shadowdetect.cluster import connect

SUMMARY_FIELDS = ("picture", "width", "height", "shadow_pct", "seconds", "error")
FORMATS = ("tif", "png", "bmp", "jpg")


@dataclass(frozen=True)
class Outputs:
    """What each picture gives beside NAME.shadows.EXT, as the options of
    ``shadowdetect --out-dir`` of the same names ask for it; format None:
    bmp, or tif for a georeferenced picture."""

    ratio: bool = False
    mask: bool = False
    marks: bool = False
    polygons: bool = False
    format: Optional[str] = None
    min_pixels: int = 0

    def files(self) -> dict:
        """The files asked for, as the keyword arguments of shadowdetect.output_paths."""
        return {"ratio": self.ratio, "mask": self.mask, "marks": self.marks, "polygons": self.polygons,
                "format": self.format}

    def paths(self, pictures: Sequence[str], out_dir: str) -> list[list[str]]:
        """The files of each picture."""
        return shadowdetect.output_paths(pictures, out_dir, **self.files())


@dataclass
class Row:
    """One line of the summary; empty fields are unknown (a failed picture, or
    one skipped whose earlier line is missing)."""

    picture: str
    width: str = ""
    height: str = ""
    shadow_pct: str = ""
    seconds: str = ""
    error: str = ""


def process_picture(
    picture: str, out_dir: str, outputs: Outputs, threads: int, method: str = "specified"
) -> tuple[int, int, float, float]:
    """The task: one picture on a worker. Returns its width, height, shadow %
    and the seconds it took; raises what process_file raises."""
    shadowdetect.keep_freed_memory()  # a worker analyses one picture after another
    start = time.perf_counter()
    done = shadowdetect.process_file(
        picture, out_dir, **outputs.files(), min_pixels=outputs.min_pixels, threads=threads, method=method
    )
    return done.width, done.height, done.shadow_pct, time.perf_counter() - start


def read_summary(path: str) -> dict[str, Row]:
    """The lines of an earlier summary by picture; none when there is none."""
    try:
        with open(path, newline="", encoding="utf-8") as file:
            lines = csv.DictReader(file)
            return {line["picture"]: Row(**{name: line.get(name) or "" for name in SUMMARY_FIELDS}) for line in lines}
    except (OSError, csv.Error, KeyError):
        return {}


def write_summary(path: str, rows: Iterable[Row]) -> None:
    """Writes the summary complete or not at all."""
    directory = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile(
        "w", dir=directory, prefix=".summary-", delete=False, newline="", encoding="utf-8"
    ) as file:
        writer = csv.writer(file)
        writer.writerow(SUMMARY_FIELDS)
        for row in rows:
            writer.writerow([getattr(row, field) for field in SUMMARY_FIELDS])
    os.replace(file.name, path)


def run_batch(
    client,
    pictures: Sequence[str],
    out_dir: str,
    *,
    outputs: Outputs = Outputs(),
    threads: int = 0,
    method: str = "specified",
    retries: int = 2,
    summary: Optional[str] = None,
    log: TextIO = sys.stderr,
    on_result: Optional[Callable[[Row], None]] = None,
) -> list[Row]:
    """Runs the pictures on the cluster of `client`, one task each, and
    returns the summary's rows in the pictures' order (also written to
    `summary`, DIR/summary.csv unless given). Pictures whose results all
    exist are skipped, keeping their earlier summary line. `on_result` is
    called with each row as its task ends. Raises ValueError, before anything
    runs, when two outputs would be the same file or an output an input."""
    from distributed import as_completed

    paths_of = outputs.paths(pictures, out_dir)
    summary = summary or os.path.join(out_dir, "summary.csv")
    earlier = read_summary(summary)
    rows: dict[str, Row] = {}
    todo = []
    for picture, paths in zip(pictures, paths_of):
        if all(os.path.exists(path) for path in paths):
            kept = earlier.get(picture)
            rows[picture] = kept if kept and not kept.error else Row(picture)
        else:
            todo.append(picture)
    if rows:
        print(f"{len(rows)} of {len(pictures)} pictures have their results: skipped", file=log, flush=True)

    os.makedirs(out_dir, exist_ok=True)
    # Absolute paths: a worker on another host starts in another folder.
    absolute_out = os.path.abspath(out_dir)
    futures = client.map(
        process_picture,
        [os.path.abspath(picture) for picture in todo],
        out_dir=absolute_out,
        outputs=outputs,
        threads=threads,
        method=method,
        retries=retries,
        pure=False,
    )
    picture_of = {future.key: picture for future, picture in zip(futures, todo)}
    for done, future in enumerate(as_completed(futures), start=1):
        picture = picture_of[future.key]
        try:
            width, height, shadow, seconds = future.result()
            row = Row(picture, str(width), str(height), f"{shadow:.2f}", f"{seconds:.3f}")
            outcome = f"{picture}: {width} x {height}, {row.shadow_pct} % shadow, {row.seconds} s"
        except Exception as error:  # the picture's own error after the retries, or the cluster's
            row = Row(picture, error=str(error) or type(error).__name__)
            outcome = f"shadowdetect: {picture}: {row.error}"
        print(f"[{done}/{len(todo)}] {outcome}", file=log, flush=True)
        rows[picture] = row
        if on_result:
            on_result(row)
        future.release()  # the result is in the summary; the cluster may forget it
    ordered = [rows[picture] for picture in pictures]
    write_summary(summary, ordered)
    return ordered


def _parse(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m shadowdetect.batch",
        description="Finds the shadows of many pictures on a Dask cluster, one task per picture; "
        "writes what `shadowdetect --out-dir DIR` writes, and DIR/summary.csv.",
    )
    parser.add_argument("pictures", nargs="+", metavar="PICTURE")
    parser.add_argument("--out-dir", required=True, metavar="DIR", help="the folder of the results")
    parser.add_argument(
        "--scheduler", metavar="ADDRESS", help="a running Dask scheduler, e.g. tcp://HOST:8786 (default: a local one)"
    )
    parser.add_argument("--workers", type=int, default=2, metavar="N", help="processes of a local cluster (default 2)")
    parser.add_argument("--threads", type=int, default=0, metavar="N", help="threads of an analysis (default: cores)")
    parser.add_argument(
        "--method",
        choices=("specified", "robust"),
        default="specified",
        help="the detection, as shadowdetect --method (default: specified)",
    )
    parser.add_argument("--retries", type=int, default=2, metavar="N", help="retries of a failed task (default 2)")
    parser.add_argument("--summary", metavar="CSV", help="where the summary goes (default DIR/summary.csv)")
    parser.add_argument("--ratio", action="store_true", help="also write NAME.ratio.EXT")
    parser.add_argument("--mask", action="store_true", help="also write NAME.mask.EXT")
    parser.add_argument("--marks", action="store_true", help="also write NAME.marks.EXT")
    parser.add_argument(
        "--polygons", action="store_true", help="also write every shadow region as a polygon in NAME.shadows.gpkg"
    )
    parser.add_argument(
        "--min-pixels",
        type=int,
        default=0,
        metavar="N",
        help="leave shadow regions of fewer pixels out of --polygons",
    )
    parser.add_argument(
        "--format",
        choices=FORMATS,
        help="the file type of the results, EXT (default: bmp; tif for a georeferenced picture)",
    )
    args = parser.parse_args(argv)
    if args.workers < 1 or args.retries < 0 or args.threads < 0 or args.min_pixels < 0:
        parser.error("--workers must be at least 1, --retries, --threads and --min-pixels at least 0")
    args.outputs = Outputs(args.ratio, args.mask, args.marks, args.polygons, args.format, args.min_pixels)
    return args


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = _parse(argv)
    try:
        args.outputs.paths(args.pictures, args.out_dir)
    except ValueError as error:
        print(f"shadowdetect.batch: {error}", file=sys.stderr)
        return 2
    # A failed task is reported once, by the progress line.
    with connect(args.scheduler, args.workers, silence_logs=logging.ERROR) as client:
        rows = run_batch(
            client,
            args.pictures,
            args.out_dir,
            outputs=args.outputs,
            threads=args.threads,
            method=args.method,
            retries=args.retries,
            summary=args.summary,
        )
    failed = [row.picture for row in rows if row.error]
    if failed:
        names = ", ".join(failed)
        print(f"shadowdetect.batch: {len(failed)} of {len(rows)} pictures failed: {names}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
