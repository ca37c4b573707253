"""The cluster benchmark of shadowdetect.mosaic:

    bench/mosaic [--megapixels N]     (builds in Release first; N default 1024)

1. A mosaic of N megapixels (a VRT over one DEFLATE GeoTIFF block of a
   sample aerial photograph, the block of bench/stripes) analysed by
   `shadowdetect --mask` on this machine (in stripes: the picture is beyond
   its memory budget) and by shadowdetect.mosaic on a local cluster of two
   worker processes of one thread each. The masks must be the same bytes;
   the ratio of the two times is the cost of the distribution (target: the
   cluster at least 0.8 times as fast).
2. From the cluster run's pass times, the client's share of them, the
   stripes and the bytes moved: the expected time of a 50-gigapixel mosaic
   on 10 and on 100 machines like this one (see estimate() for the model).
"""

import argparse
import logging
import os
import pathlib
import subprocess
import sys
import tempfile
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


def estimate(summary, gigapixels: float, machines: int, cores_here: int = 2) -> float:
    """The expected seconds of a mosaic of `gigapixels` on `machines` like
    this one, from the measured run:
    - each pass's work on the workers (its time less the client's share)
      grows with the pixels and spreads over the machines (the run here had
      `cores_here` workers on one machine);
    - the client's share (the joins, the sums, the mask's compression and
      writing) grows with the pixels and does not spread;
    - the chain of the regions across stripes costs, per stripe, what it
      cost here: it grows with the stripes and does not spread;
    - the bytes moved cross a 1 Gbit/s network once (most of them overlap
      the work; counted in full to be safe)."""
    scale = gigapixels * 1e9 / (summary.width * summary.height)
    seconds = 0.0
    for step in summary.passes:
        worker = step.seconds - step.client_seconds
        if step.name == "Regions across stripes":
            seconds += worker * scale  # sequential: one link per stripe
        else:
            seconds += worker * scale / machines
        seconds += step.client_seconds * scale
    return seconds + summary.bytes_moved * scale / 125e6


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--megapixels", type=int, default=1024)
    parser.add_argument("--build", default=str(ROOT / "build-bench"))
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    WORK.mkdir(parents=True, exist_ok=True)
    side = int(round((args.megapixels * 1e6) ** 0.5))
    vrt = make_mosaic(make_block(build), side, side)
    print(f"mosaic: {side} x {side} pixels ({side * side / 1e6:.0f} MP), {vrt}")

    single = WORK / "single.mask.tif"
    began = time.perf_counter()
    subprocess.run([build / "cli" / "shadowdetect", "--quiet", vrt, "--mask", single], check=True)
    single_seconds = time.perf_counter() - began
    print(f"one machine (shadowdetect, 2 threads):   {single_seconds:7.1f} s")

    sys.path.insert(0, str(build / "python"))
    from shadowdetect import mosaic  # noqa: E402
    from distributed import Client, LocalCluster  # noqa: E402

    cluster_mask = WORK / "cluster.mask.tif"
    began = time.perf_counter()
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, memory_limit="6GiB", host="127.0.0.1",
                      dashboard_address=None, local_directory=tempfile.gettempdir(),
                      silence_logs=logging.CRITICAL) as cluster, Client(cluster) as client:
        started = time.perf_counter() - began
        summary = mosaic.analyse_mosaic(client, str(vrt), str(cluster_mask), log=None)
    cluster_seconds = time.perf_counter() - began
    print(f"two-worker local cluster (mosaic):       {summary.seconds:7.1f} s "
          f"(+ {started:.1f} s to start the cluster, {cluster_seconds:.1f} s in all)")
    mosaic.print_summary(summary, sys.stdout)
    same = single.read_bytes() == cluster_mask.read_bytes()
    print(f"masks byte-identical: {'yes' if same else 'NO'}")
    print(f"cluster speed / one machine's: {single_seconds / summary.seconds:.2f} (target >= 0.8); "
          f"with the cluster's start: {single_seconds / cluster_seconds:.2f}")
    for machines in (10, 100):
        seconds = estimate(summary, 50, machines)
        print(f"estimate, 50 gigapixels on {machines:3d} machines like this one: {seconds / 60:6.1f} min")
    one = single_seconds * 50e9 / (side * side)
    print(f"(one machine, in stripes: {one / 60:.0f} min)")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
