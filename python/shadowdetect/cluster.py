"""The Dask client of the batch and mosaic command lines: of a running
cluster, or of a local one on this machine."""

from __future__ import annotations

import contextlib
import tempfile
from typing import Optional

import dask


@contextlib.contextmanager
def connect(scheduler: Optional[str], workers: int, *, silence_logs: int, memory_limit="auto", config=None):
    """A client of the cluster whose scheduler listens at `scheduler`, or of
    a local cluster of `workers` processes, each running one task at a time
    (a task has threads of its own), with `memory_limit` each and the Dask
    `config` given. Loopback only and no dashboard: nothing is opened to the
    network."""
    from distributed import Client, LocalCluster

    if scheduler:
        with Client(scheduler) as client:
            yield client
        return
    with dask.config.set(config or {}), LocalCluster(
        n_workers=workers,
        threads_per_worker=1,
        processes=True,
        memory_limit=memory_limit,
        host="127.0.0.1",
        dashboard_address=None,
        local_directory=tempfile.gettempdir(),
        silence_logs=silence_logs,
    ) as cluster, Client(cluster) as client:
        yield client
