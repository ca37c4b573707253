"""The tasks of shadowdetect.mosaic, which the workers import by name: one
step of one stripe each, on the arrays and bytes the cluster keeps and
moves, and the few calls the client makes on the scheduler and workers."""

from __future__ import annotations

import functools
import resource
import zlib

import numpy as np
import psutil

from ._shadowdetect import cog_pieces, keep_freed_memory
from ._shadowdetect import mosaic_steps as steps

# The share of a worker's memory limit beyond which it gives the memory
# its tasks freed back to the system (Dask spills at 70 % and pauses the
# worker at 80 % of the process's memory).
GIVE_BACK_SHARE = 0.5


def _give_back_if_short() -> None:
    from distributed import get_worker

    try:
        limit = get_worker().memory_manager.memory_limit
    except ValueError:  # not in a worker
        return
    if limit and psutil.Process().memory_info().rss > GIVE_BACK_SHARE * limit:
        steps.release_freed_memory()


def _reusing_memory(task):
    """A task that keeps the memory its planes free for the next one (a
    stripe's planes are made and freed again and again, and fresh pages cost
    more than reused ones), unless the worker's memory runs short."""

    @functools.wraps(task)
    def run(*args):
        keep_freed_memory()
        try:
            return task(*args)
        finally:
            _give_back_if_short()

    return run


def rows_of(plane, first, last):
    """Rows [first, last) of a stripe's plane: what a neighbour needs of it."""
    return np.ascontiguousarray(plane[first:last])


def _window(parts):
    return parts[0] if len(parts) == 1 else np.concatenate(parts)


# The findings travel compressed (their histograms and the border sums are
# mostly zeros and runs of the same marks).


@_reusing_memory
def group(g, first, last, width, height, inputs, decisions, source, threads, method, pixel_metres):
    """The steps of group g of the analysis's passes on rows [first, last):
    `inputs` maps each plane the group reads to (first row, parts)."""
    planes = {plane: (_window(parts), row) for plane, (row, parts) in inputs.items()}
    handed, found = steps.run_group(g, first, last, width, height, planes, decisions, source, threads, method,
                                    pixel_metres)
    return handed, zlib.compress(found, 1)


def canvas_rows(*args):
    """A group's rows of the picture's empty canvas (steps.empty_rows)."""
    return steps.empty_rows(*args)


def empty_group(canvas, rows):
    """A stripe of empty canvas in a group: its planes are `rows` rows of the
    canvas's own (read-only views of one row, which take no memory until a
    later step copies what it reads), its findings the canvas's."""
    made, found = canvas
    planes = {plane: np.broadcast_to(row, (rows, row.shape[1])) for plane, row in made.items()}
    return planes, zlib.compress(found, 1)


def mask(marks, keeps_validity):
    """The shadow mask of a stripe's final marks, and its validity where the
    result keeps one, compressed for the client that writes them."""
    shadow, valid = steps.mask_rows(marks)
    packed_valid = zlib.compress(valid.tobytes(), 1) if keeps_validity else None
    return zlib.compress(shadow.tobytes(), 1), packed_valid


@_reusing_memory
def mask_piece(path, width, height, top, bottom, keeps_validity, threads, parts):
    """Rows [top, bottom) of the mask compressed into a piece file at `path`,
    from the packed masks of the stripes that hold them (first row, (mask,
    valid)); the piece's description."""
    piece = cog_pieces.CogPiece(path, width, height, top, bottom, keeps_validity=keeps_validity, codes=True,
                                nodata=cog_pieces.CODES_NODATA, threads=threads)
    for first, (packed_mask, packed_valid) in parts:
        shadow = np.frombuffer(zlib.decompress(packed_mask), np.uint8).reshape(-1, width)
        valid = np.frombuffer(zlib.decompress(packed_valid), np.uint8).reshape(-1, width) if packed_valid else None
        lo, hi = max(top, first) - first, min(bottom, first + len(shadow)) - first
        piece.write(shadow[lo:hi], valid[lo:hi] if valid is not None else None)
    return piece.finish()


async def set_stealing(on: bool, dask_scheduler=None) -> bool:
    """Starts or stops the scheduler's work stealing; whether it was on.
    Stealing moves a queued task to an idle worker, and with it the planes
    of its stripe: the stripes stay where they are instead."""
    stealing = dask_scheduler.extensions.get("stealing")
    if stealing is None:
        return False
    was_on = "stealing" in dask_scheduler.periodic_callbacks
    await (stealing.start() if on else stealing.stop())
    return was_on


def peak_memory() -> int:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def bytes_sent(dask_worker) -> int:
    return dask_worker.transfer_outgoing_bytes_total
