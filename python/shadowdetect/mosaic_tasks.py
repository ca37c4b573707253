"""The tasks of shadowdetect.mosaic, which the workers import by name: one
step of one stripe each, on the arrays and bytes the cluster keeps and
moves, and the few calls the client makes on the scheduler and workers."""

from __future__ import annotations

import functools
import resource
import zlib

import numpy as np
import psutil

from ._shadowdetect import keep_freed_memory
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
    more than reused ones: 15.3 s against 8.6 s for 100 megapixels on two
    workers), unless the worker's memory runs short."""

    @functools.wraps(task)
    def run(*args):
        keep_freed_memory()
        try:
            return task(*args)
        finally:
            _give_back_if_short()

    return run


@_reusing_memory
def count(path, bands, scale, first, last, threads):
    return steps.count_ratios(path, bands, scale, first, last, threads)


@_reusing_memory
def prepare(path, bands, scale, first, last, threshold, threads):
    return steps.prepare_rows(path, bands, scale, first, last, threshold, threads)


def halo_rows(plane, first, last):
    """Rows [first, last) of a stripe's plane: what a neighbour needs of it."""
    return np.ascontiguousarray(plane[first:last])


def _window(parts):
    return parts[0] if len(parts) == 1 else np.concatenate(parts)


@_reusing_memory
def energy(parts, window_first, height, first, last, threads):
    return steps.largest_energy(_window(parts), window_first, height, first, last, threads)


@_reusing_memory
def smooth(parts, window_first, height, first, last, scale, marks, threads):
    return steps.smooth_rows(_window(parts), window_first, height, first, last, scale, marks, threads)


# The region steps hand on their new marks and their border pieces; the
# pieces and the surround state travel compressed (their histograms and rows
# are mostly zeros and runs of the same marks).


def _packed(stage_result):
    marks, pieces = stage_result
    return marks, zlib.compress(pieces, 1)


@_reusing_memory
def candidates(marks, ratio, first, height, threshold, threads):
    return _packed(steps.candidate_step(marks, ratio, first, height, threshold, threads))


@_reusing_memory
def rejected(marks, ratio, first, height, levels, threads):
    return _packed(steps.rejected_step(marks, ratio, first, height, levels, threads))


@_reusing_memory
def surround(marks, ratio, luma, first, height, levels, threads):
    return _packed(steps.surround_step(marks, ratio, luma, first, height, levels, threads))


@_reusing_memory
def border(state, marks, luma, first, height, regions, threads):
    state = steps.border_rows(zlib.decompress(state), marks, luma, first, height, regions, threads)
    return zlib.compress(state, 1)


@_reusing_memory
def final(marks, first, height, accepted, threads, keeps_validity):
    mask, valid, shadow = steps.final_rows(marks, first, height, accepted, threads)
    packed_valid = zlib.compress(valid.tobytes(), 1) if keeps_validity else None
    return zlib.compress(mask.tobytes(), 1), packed_valid, shadow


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
