"""The hostile-input benchmark of shadowdetect:

    bench/hostile [--memory SIZE]     (builds in Release first; SIZE default 1G)

Makes small files that declare huge pictures (a few hundred bytes to a few
megabytes each, under bench/work/hostile/) and runs `shadowdetect FILE
--mask OUT.tif --memory SIZE` on each, measuring the peak resident memory.
Every peak must stay within the budget and a fixed allowance for the
libraries and their caches (ALLOWANCE): the picture is analysed within the
budget, or refused before any work with the memory it would need. Prints,
for each file: its size, what it declares, the exit status, the message (if
any) and the peak; then whether every peak held.
"""

import argparse
import pathlib
import struct
import subprocess
import sys
import time
import zlib

from osgeo import gdal

ROOT = pathlib.Path(__file__).resolve().parents[1]
WORK = ROOT / "bench" / "work" / "hostile"
# What the libraries (GDAL, PROJ, libjpeg, libpng), their caches beyond the
# budget's share and the program itself take at most beside the budget.
ALLOWANCE_MB = 256

gdal.UseExceptions()


def sparse_tiff(path, width, height, bands, data_type, block=None):
    """A GeoTIFF of width x height that holds no blocks (GDAL reads them as 0)."""
    options = ["SPARSE_OK=TRUE", "COMPRESS=DEFLATE", "BIGTIFF=YES"]
    if block:
        options += ["TILED=YES", f"BLOCKXSIZE={block}", f"BLOCKYSIZE={block}"]
    gdal.GetDriverByName("GTiff").Create(str(path), width, height, bands, data_type, options=options)
    return path


def constant_tiff(path, width, height, data_type):
    """A DEFLATE GeoTIFF of width x height x 3 of one value: a few megabytes."""
    dataset = gdal.GetDriverByName("GTiff").Create(str(path), width, height, 3, data_type,
                                                   options=["COMPRESS=DEFLATE", "TILED=YES", "BIGTIFF=YES"])
    for b in range(1, 4):
        dataset.GetRasterBand(b).Fill(1000.5 * b)
    dataset = None
    return path


def with_jpeg_size(jpeg: bytes, width: int, height: int) -> bytes:
    """The JPEG with its frame header (SOF0 or SOF2) declaring another size."""
    data = bytearray(jpeg)
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC2):
            data[i + 5:i + 9] = struct.pack(">HH", height, width)
            return bytes(data)
        i += 2 + length
    raise ValueError("no frame header")


def small_jpeg(progressive: bool) -> bytes:
    ppm = b"P6 16 16 255\n" + bytes(range(256)) * 3
    command = ["cjpeg", "-quality", "90"] + (["-progressive"] if progressive else [])
    return subprocess.run(command, input=ppm, capture_output=True, check=True).stdout


def png(width, height, colour_type, bit_depth, interlaced, raw_bytes: int) -> bytes:
    """A PNG of black rows: `raw_bytes` zeros (the filtered rows), deflated
    a piece at a time."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 1 if interlaced else 0)
    deflate = zlib.compressobj(9)
    piece = bytes(1 << 24)
    parts = []
    for done in range(0, raw_bytes, len(piece)):
        parts.append(deflate.compress(piece[:min(len(piece), raw_bytes - done)]))
    parts.append(deflate.flush())
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b"")


def make_bombs():
    WORK.mkdir(parents=True, exist_ok=True)
    bombs = []
    bombs.append(("Float32 TIFF, 11014 x 8965 x 3, no blocks",
                  sparse_tiff(WORK / "float_sparse.tif", 11014, 8965, 3, gdal.GDT_Float32), ".tif"))
    bombs.append(("Float32 GeoTIFF, 10000 x 10000 x 3, one value",
                  constant_tiff(WORK / "float_constant.tif", 10000, 10000, gdal.GDT_Float32), ".tif"))
    bombs.append(("GeoTIFF of 32768 x 32768 tiles",
                  sparse_tiff(WORK / "huge_tiles.tif", 32768, 32768, 3, gdal.GDT_Byte, block=32768), ".tif"))
    progressive = WORK / "progressive.jpg"
    progressive.write_bytes(with_jpeg_size(small_jpeg(True), 32000, 32000))
    bombs.append(("progressive JPEG declaring 32000 x 32000", progressive, ".tif"))
    baseline = WORK / "baseline.jpg"
    baseline.write_bytes(with_jpeg_size(small_jpeg(False), 65000, 65000))
    bombs.append(("JPEG declaring 65000 x 65000, a .bmp result", baseline, ".bmp"))
    interlaced = WORK / "interlaced.png"
    interlaced.write_bytes(png(32768, 32768, 2, 8, True, 32768 * (3 * 32768 + 1)))
    bombs.append(("interlaced PNG declaring 32768 x 32768", interlaced, ".tif"))
    one_bit = WORK / "one_bit.png"
    one_bit.write_bytes(png(100_000_000, 6, 0, 1, False, 6 * (100_000_000 // 8 + 1)))
    bombs.append(("1-bit PNG of 100,000,000 x 6", one_bit, ".tif"))
    return bombs


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--memory", default="1G")
    parser.add_argument("--build", default=str(ROOT / "build-bench"))
    args = parser.parse_args()
    program = pathlib.Path(args.build) / "cli" / "shadowdetect"
    units = {"K": 2**10, "M": 2**20, "G": 2**30}
    budget_mb = float(args.memory[:-1]) * units[args.memory[-1].upper()] / 2**20
    limit_mb = budget_mb + ALLOWANCE_MB
    print(f"bench/hostile: --memory {args.memory}, peaks must stay within {limit_mb:.0f} MB "
          f"(the budget and {ALLOWANCE_MB} MB for the libraries)")
    held = True
    for name, path, extension in make_bombs():
        result = WORK / ("result" + extension)
        times = WORK / "time.txt"
        began = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(times), str(program), "--quiet", str(path),
                               "--memory", args.memory, "--temp-dir", str(WORK)]
                              + (["-o", str(result)] if extension == ".bmp" else ["--mask", str(result)]),
                              capture_output=True, text=True)
        seconds = time.perf_counter() - began
        peak_mb = int(times.read_text().split()[-1]) / 1024
        message = done.stderr.strip().splitlines()[-1] if done.stderr.strip() else "(analysed)"
        within = peak_mb <= limit_mb
        held = held and within
        print(f"{name:48s} {path.stat().st_size:>9d} bytes  exit {done.returncode}  {seconds:6.1f} s  "
              f"peak {peak_mb:7.0f} MB  {'within' if within else 'BEYOND'}\n    {message}")
    print(f"every peak within the budget and the allowance: {'yes' if held else 'NO'}")
    return 0 if held else 1


if __name__ == "__main__":
    sys.exit(main())
