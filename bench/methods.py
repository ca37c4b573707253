"""The comparison of shadowdetect --method specified and --method robust:

    bench/methods [--build DIR]     (builds in Release first unless DIR is given)

For both methods, on the two real rasters of tests/data/real/, the three
aerial samples and four synthetic scenes with known masks:
1. the shadow share of the pixels with data;
2. stability: the intersection over union of the mask with that of the same
   picture dimmed to 99, 98 and 96 % (every sample floor(v f + 0.5));
3. consistency: the share of pixels with data on which the 2 x 2 tiles,
   analysed one by one, agree with the picture analysed whole;
4. on the synthetic scenes, the balanced error rate and the shadow error;
5. the median time of the robust method against the specified one on
   12 megapixels.
Then the targets of the robust method and whether each is met.

Every picture is analysed from a lossless copy (PNG for the JPEG samples,
decoded by the project's own reader; GeoTIFF stays GeoTIFF), so that the
dimmed pictures and the tiles differ from it by the dimming or the cut only.
Everything generated goes to bench/work/methods/.
"""
import argparse
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

import numpy as np
from osgeo import gdal

ROOT = pathlib.Path(__file__).resolve().parents[1]
WORK = ROOT / "bench" / "work" / "methods"
DATA = ROOT / "tests" / "data"
METHODS = ("specified", "robust")
DIMMING = (0.99, 0.98, 0.96)
TIMED_RUNS = 3

gdal.UseExceptions()
TOOL = None   # the programs of the build folder, set by main()


class Tool:
    def __init__(self, build: pathlib.Path):
        self.detect_program = build / "cli" / "shadowdetect"
        self.picture_program = build / "bench" / "sd_bench_picture"
        for program in (self.detect_program, self.picture_program):
            if not program.exists():
                sys.exit(f"bench/methods: {program} is missing")

    def detect(self, picture: pathlib.Path, method: str):
        """The shadow mask and the mask of pixels with data, as booleans."""
        out = WORK / "out" / method
        out.mkdir(parents=True, exist_ok=True)
        mask, marks = out / f"{picture.stem}.mask.png", out / f"{picture.stem}.marks.png"
        command = [self.detect_program, picture, "--mask", mask, "--marks", marks, "--method", method, "-q"]
        if method == "robust" and nir_band(picture):
            command += ["--nir-band", str(nir_band(picture))]
        subprocess.run(command, check=True)
        # The PNG mask says 0 on no data as on lit ground: the marks tell them apart.
        return read(mask) == 255, read(marks) != 3

    def mirror_tile(self, source: pathlib.Path, width: int, height: int, out: pathlib.Path):
        subprocess.run([self.picture_program, source, str(width), str(height), out], check=True)


def nir_band(picture: pathlib.Path):
    """The near-infrared band of a four-band orthophoto (red, green, blue,
    near infrared, as NAIP stores them), which the robust method reads."""
    if picture.suffix != ".tif":
        return None
    return 4 if gdal.Open(str(picture)).RasterCount == 4 else None


def read(path: pathlib.Path) -> np.ndarray:
    return gdal.Open(str(path)).ReadAsArray()


# ---------------------------------------------------------------- pictures

def lossless_copy(sample: pathlib.Path) -> pathlib.Path:
    """A JPEG sample as PNG with the pixels the project's reader decodes
    (GDAL's decoder rounds a few samples otherwise)."""
    out = WORK / "pictures" / f"{sample.stem}.png"
    if not out.exists():
        size = gdal.Open(str(sample))
        TOOL.mirror_tile(sample, size.RasterXSize, size.RasterYSize, out)
    return out


def dimmed(picture: pathlib.Path, factor: float) -> pathlib.Path:
    """The picture with every sample floor(v f + 0.5), in its own format with
    its georeference and nodata (a sample at nodata 0 stays 0)."""
    out = WORK / "dimmed" / f"{picture.stem}_{round(factor * 100)}{picture.suffix}"
    out.parent.mkdir(parents=True, exist_ok=True)
    memory = gdal.Translate("", str(picture), format="MEM")
    for index in range(1, memory.RasterCount + 1):
        band = memory.GetRasterBand(index)
        samples = band.ReadAsArray().astype(np.float64)
        band.WriteArray(np.floor(samples * factor + 0.5).astype(np.uint8))
    gdal.GetDriverByName(driver_of(picture)).CreateCopy(str(out), memory)
    return out


def tiles(picture: pathlib.Path):
    """The four 2 x 2 tiles as (path, x, y), each keeping the georeference."""
    source = gdal.Open(str(picture))
    width, height = source.RasterXSize, source.RasterYSize
    out = WORK / "tiles"
    out.mkdir(parents=True, exist_ok=True)
    cuts = []
    for y, h in ((0, height // 2), (height // 2, height - height // 2)):
        for x, w in ((0, width // 2), (width // 2, width - width // 2)):
            path = out / f"{picture.stem}_{x}_{y}{picture.suffix}"
            gdal.Translate(str(path), source, srcWin=[x, y, w, h], format=driver_of(picture))
            cuts.append((path, x, y))
    return cuts


def driver_of(picture: pathlib.Path) -> str:
    return "GTiff" if picture.suffix == ".tif" else "PNG"


# ---------------------------------------------------------- synthetic scenes

SIZE = 600
SKY = np.array([0.30, 0.32, 0.40])   # what the blue sky alone lights of each channel
SUN = np.array([-0.6, -0.8])         # where a shadow falls from its object, per unit of height (x, y)
COLOURS = {                          # lit colour and relative texture of each material
    "grass": ((88, 128, 60), 0.10), "asphalt": ((104, 104, 108), 0.05), "water": ((40, 62, 88), 0.03),
    "ploughed": ((92, 70, 52), 0.12), "concrete": ((186, 182, 175), 0.05), "roof": ((168, 96, 80), 0.06),
    "flat_roof": ((150, 150, 156), 0.04), "crown": ((56, 92, 44), 0.15),
}


def blur(a: np.ndarray, sigma: float) -> np.ndarray:
    """Gaussian blur of a plane through the FFT, reflected at the edges so
    that nothing wraps round."""
    pad = int(3 * sigma) + 1
    padded = np.pad(a, pad, mode="reflect")
    fy = np.fft.fftfreq(padded.shape[0])[:, None]
    fx = np.fft.rfftfreq(padded.shape[1])[None, :]
    gain = np.exp(-2 * np.pi ** 2 * sigma ** 2 * (fx ** 2 + fy ** 2))
    return np.fft.irfft2(np.fft.rfft2(padded) * gain, padded.shape)[pad:-pad, pad:-pad]


def noise(rng, scale: float) -> np.ndarray:
    """Smooth noise of unit spread with features about `scale` pixels wide."""
    field = blur(rng.standard_normal((SIZE, SIZE)), scale)
    return field / field.std()


GRID_Y, GRID_X = np.mgrid[0:SIZE, 0:SIZE] + 0.5


def convex(points) -> np.ndarray:
    """The pixels inside the convex hull of the points (x, y)."""
    points = sorted(set(map(tuple, np.asarray(points, dtype=float))))
    def half(chain):
        hull = []
        for p in chain:
            while len(hull) >= 2 and np.cross(np.subtract(hull[-1], hull[-2]), np.subtract(p, hull[-2])) <= 0:
                hull.pop()
            hull.append(p)
        return hull[:-1]
    hull = half(points) + half(points[::-1])
    inside = np.ones((SIZE, SIZE), bool)
    for (x0, y0), (x1, y1) in zip(hull, hull[1:] + hull[:1]):
        inside &= (x1 - x0) * (GRID_Y - y0) - (y1 - y0) * (GRID_X - x0) >= 0
    return inside


def box(x0, y0, x1, y1) -> np.ndarray:
    return (GRID_X >= x0) & (GRID_X < x1) & (GRID_Y >= y0) & (GRID_Y < y1)


def disk(cx, cy, r) -> np.ndarray:
    return (GRID_X - cx) ** 2 + (GRID_Y - cy) ** 2 <= r * r


class Scene:
    """A ground of materials with objects standing on it that cast shadows
    as the sun of SUN does."""

    def __init__(self, ground="grass"):
        self.material = np.full((SIZE, SIZE), ground, dtype=object)
        self.objects = np.zeros((SIZE, SIZE), bool)
        self.cast = np.zeros((SIZE, SIZE), bool)

    def paint(self, where, material):
        self.material[where] = material

    def building(self, x0, y0, x1, y1, height, material="roof"):
        """A block: its shadow is its footprint swept along the sun's direction."""
        corners = np.array([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], float)
        self.cast |= convex(np.vstack([corners, corners + SUN * height]))
        self.paint(box(x0, y0, x1, y1), material)
        self.objects |= box(x0, y0, x1, y1)

    def tree(self, cx, cy, r, height):
        """A crown on a trunk: the crown's shadow, swept over its own depth."""
        for t in np.linspace(0.6 * height, height, 9):
            self.cast |= disk(cx + SUN[0] * t, cy + SUN[1] * t, r)
        self.paint(disk(cx, cy, r), "crown")
        self.objects |= disk(cx, cy, r)

    def render(self, seed: int):
        """The 8-bit picture and the true shadow mask."""
        rng = np.random.default_rng(seed)
        shadow = self.cast & ~self.objects
        picture = np.zeros((SIZE, SIZE, 3))
        for name, (colour, texture) in COLOURS.items():
            where = self.material == name
            if not where.any():
                continue
            shade = 1 + texture * (0.7 * noise(rng, 12) + 0.5 * noise(rng, 1.5))
            if name == "ploughed":   # furrows
                shade += 0.08 * np.sin(GRID_X * 0.9 + 3 * noise(rng, 40))
            picture[where] = np.asarray(colour, float) * shade[where, None]
        sky = SKY * (1 + 0.03 * noise(rng, 3)[..., None])
        picture = np.where(shadow[..., None], picture * sky, picture)
        picture = np.stack([blur(picture[..., c], 0.7) for c in range(3)], axis=-1)   # the lens
        picture += rng.normal(0, 2.0, picture.shape)                                 # the sensor
        return np.clip(np.floor(picture + 0.5), 0, 255).astype(np.uint8), shadow


def town() -> Scene:
    """Houses and trees on grass beside roads and a car park: shadows on
    grass, asphalt and concrete."""
    s = Scene("grass")
    s.paint(box(0, 380, SIZE, 440), "asphalt")
    s.paint(box(90, 0, 140, SIZE), "asphalt")
    s.paint(box(200, 150, 380, 320), "concrete")
    for x0, y0, x1, y1, h in ((170, 450, 250, 520, 30), (300, 460, 360, 540, 40), (420, 455, 520, 515, 25),
                              (250, 250, 330, 310, 35), (420, 180, 500, 260, 45), (160, 60, 220, 120, 30)):
        s.building(x0, y0, x1, y1, h, "roof" if (x0 // 10) % 2 else "flat_roof")
    for cx, cy, r, h in ((60, 300, 16, 35), (40, 520, 14, 30), (560, 330, 18, 40), (470, 580, 12, 25),
                         (170, 210, 13, 30)):
        s.tree(cx, cy, r, h)
    return s


def shore() -> Scene:
    """A harbour: calm water, a concrete quay with sheds whose shadows fall on
    the quay and the water, and grass behind."""
    s = Scene("grass")
    shoreline = 220 + 25 * np.sin(GRID_X / 70)
    s.paint(GRID_Y < shoreline, "water")
    s.paint((GRID_Y >= shoreline) & (GRID_Y < shoreline + 90), "concrete")
    s.paint(box(0, 470, SIZE, 510), "asphalt")
    for x0, y0, x1, y1, h in ((60, 250, 150, 300, 50), (230, 270, 330, 320, 60), (420, 250, 520, 300, 55),
                              (120, 540, 200, 590, 30), (380, 530, 470, 585, 35)):
        s.building(x0, y0, x1, y1, h, "flat_roof" if x0 < 300 else "roof")
    for cx, cy, r, h in ((300, 420, 15, 35), (540, 430, 17, 40)):
        s.tree(cx, cy, r, h)
    return s


def farm() -> Scene:
    """A farmyard on grass and concrete beside a ploughed field, a pond and a
    road: the dark materials lie in the sun only."""
    s = Scene("grass")
    s.paint(box(0, 0, 250, SIZE), "ploughed")
    s.paint(((GRID_X - 470) / 90) ** 2 + ((GRID_Y - 110) / 60) ** 2 <= 1, "water")
    s.paint(box(250, 560, SIZE, SIZE), "asphalt")
    s.paint(box(330, 300, 560, 480), "concrete")
    for x0, y0, x1, y1, h in ((380, 380, 470, 450, 40), (490, 330, 540, 400, 30), (300, 500, 360, 540, 20)):
        s.building(x0, y0, x1, y1, h)
    s.tree(560, 250, 14, 30)
    return s


def open_ground() -> Scene:
    """Every material in the sun and flat roofs under a high sun: no shadow."""
    s = Scene("grass")
    s.paint(box(0, 0, 200, 300), "ploughed")
    s.paint(((GRID_X - 420) / 130) ** 2 + ((GRID_Y - 150) / 90) ** 2 <= 1, "water")
    s.paint(box(0, 330, SIZE, 390), "asphalt")
    s.paint(box(250, 420, 560, 580), "concrete")
    s.paint(box(300, 450, 380, 520), "flat_roof")
    s.paint(box(420, 460, 520, 540), "roof")
    s.paint(disk(120, 500, 15), "crown")
    return s


SCENES = {"synthetic_town": town, "synthetic_shore": shore, "synthetic_farm": farm, "synthetic_open": open_ground}


def write_png(path: pathlib.Path, planes: np.ndarray):
    memory = gdal.GetDriverByName("MEM").Create("", planes.shape[2], planes.shape[1], planes.shape[0], gdal.GDT_Byte)
    for index, plane in enumerate(planes, start=1):
        memory.GetRasterBand(index).WriteArray(plane)
    gdal.GetDriverByName("PNG").CreateCopy(str(path), memory)


def make_scenes():
    """The scenes as PNG pictures under pictures/ with their true masks
    (255 shadow) under truth/ for shadowdetect eval; the masks by picture."""
    (WORK / "truth").mkdir(parents=True, exist_ok=True)
    truths = {}
    for seed, (name, build) in enumerate(SCENES.items(), start=1):
        picture, truth = build().render(seed)
        path = WORK / "pictures" / f"{name}.png"
        write_png(path, picture.transpose(2, 0, 1))
        write_png(WORK / "truth" / f"{name}.png", truth[None].astype(np.uint8) * 255)
        truths[path] = truth
    return truths


# ------------------------------------------------------------------ figures

def iou(a: np.ndarray, b: np.ndarray) -> float:
    union = (a | b).sum()
    return 1.0 if union == 0 else (a & b).sum() / union


def tiled_agreement(cuts, method, whole, data) -> float:
    stitched = np.zeros_like(whole)
    for path, x, y in cuts:
        mask, _ = TOOL.detect(path, method)
        stitched[y:y + mask.shape[0], x:x + mask.shape[1]] = mask
    return (stitched == whole)[data].mean()


def errors(mask, truth, data):
    """True positives, shadow pixels, true negatives, lit pixels."""
    return ((mask & truth & data).sum(), (truth & data).sum(), (~mask & ~truth & data).sum(), (~truth & data).sum())


def ber(tp, positives, tn, negatives):
    """BER and shadow error; with no shadow, the BER is the false-positive
    rate and the shadow error is undefined."""
    tnr = tn / negatives
    if positives == 0:
        return 1 - tnr, None
    tpr = tp / positives
    return 1 - (tpr + tnr) / 2, 1 - tpr


def timing(picture: pathlib.Path):
    """The median wall time of each method, the runs interleaved so that a
    drift of the machine touches both alike."""
    times = {m: [] for m in METHODS}
    for _ in range(TIMED_RUNS):
        for method in METHODS:
            command = [TOOL.detect_program, picture, "--mask", WORK / f"timed_{method}.png", "--method", method, "-q"]
            start = time.perf_counter()
            subprocess.run(command, check=True)
            times[method].append(time.perf_counter() - start)
    return {m: statistics.median(t) for m, t in times.items()}


def percent(value):
    return "      -" if value is None else f"{100 * value:7.2f}"


def side_by_side(title, names, width, figures, cell):
    """A table of one figure by picture, the specified method's column first."""
    print(f"\n== {title}")
    cells = {key: cell(value) for key, value in figures.items()}
    column = max(len("specified"), *(len(c) for c in cells.values())) + 2
    print(f"{'picture':<{width}}{'specified':>{column}}{'robust':>{column}}")
    for name in names:
        print(f"{name:<{width}}{cells[name, 'specified']:>{column}}{cells[name, 'robust']:>{column}}")


def report_scenes(counts, width):
    """The table of the synthetic scenes; returns the mean BER and the figures
    of the counts summed over the scenes, by method."""
    print("\n== synthetic scenes with known masks: BER and shadow error (%)")
    print(f"{'scene':<{width}}{'shadow':>8}   {'specified BER':>13}{'shadow err':>11}   {'robust BER':>10}"
          f"{'shadow err':>11}")
    row = lambda name, share, s, r: print(f"{name:<{width}}{share:>8}   {percent(s[0]):>13}{percent(s[1]):>11}   "
                                          f"{percent(r[0]):>10}{percent(r[1]):>11}")
    for name, (_, positives, _, negatives) in counts["specified"].items():
        row(name, percent(positives / (positives + negatives)), ber(*counts["specified"][name]),
            ber(*counts["robust"][name]))
    summed = {m: ber(*np.sum(list(counts[m].values()), axis=0)) for m in METHODS}
    # Each scene weighs the same in the mean, so that the false positives of
    # the scene without shadow count as much as a scene with shadows.
    mean = {m: np.mean([ber(*c)[0] for c in counts[m].values()]) for m in METHODS}
    row("counts summed", "", summed["specified"], summed["robust"])
    row("mean of the scenes", "", (mean["specified"], None), (mean["robust"], None))
    return mean, summed


def measure(pictures, truths):
    """Every figure but the time, by (picture name, method)."""
    share, stability, consistency, counts = {}, {}, {}, {m: {} for m in METHODS}
    for picture in pictures:
        dims, cuts = [dimmed(picture, f) for f in DIMMING], tiles(picture)
        for method in METHODS:
            key = (picture.stem, method)
            whole, data = TOOL.detect(picture, method)
            share[key] = whole[data].mean()
            stability[key] = [iou(whole, TOOL.detect(d, method)[0]) for d in dims]
            consistency[key] = tiled_agreement(cuts, method, whole, data)
            if picture in truths:
                counts[method][picture.stem] = errors(whole, truths[picture], data)
    return share, stability, consistency, counts


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=pathlib.Path, required=True)
    TOOL = Tool(parser.parse_args().build.resolve())
    shutil.rmtree(WORK / "out", ignore_errors=True)
    (WORK / "pictures").mkdir(parents=True, exist_ok=True)

    truths = make_scenes()
    pictures = [DATA / "real" / "naip_1m_forest_rgbn.tif", DATA / "real" / "landsat_coast_clouds.tif"]
    pictures += [lossless_copy(p) for p in sorted(DATA.glob("aerial_ee_*.jpg"))] + list(truths)
    names = [p.stem for p in pictures]
    width = max(len(n) for n in names) + 2

    share, stability, consistency, counts = measure(pictures, truths)
    side_by_side("shadow share (% of the pixels with data)", names, width, share, percent)
    side_by_side("stability: IoU of the mask with that of the picture dimmed to 99 / 98 / 96 %", names, width,
                 stability, lambda values: "  ".join(f"{v:.4f}" for v in values))
    side_by_side("consistency: 2 x 2 tiles one by one against the whole picture (% of the pixels with data agreeing)",
                 names, width, consistency, percent)
    mean, summed = report_scenes(counts, width)

    print(f"\n== time on 12 megapixels (median of {TIMED_RUNS} whole runs writing the mask)")
    big = WORK / "pictures" / "strip_4000x3000.jpg"
    if not big.exists():
        TOOL.mirror_tile(DATA / "aerial_ee_20cm_strip_2000x4000.jpg", 4000, 3000, big)
    times = timing(big)
    ratio = times["robust"] / times["specified"]
    for method in METHODS:
        print(f"{method:<18}{times[method]:7.3f} s")
    print(f"{'robust/specified':<18}{ratio:7.2f}")

    lowest_iou = min((min(stability[n, "robust"]), n) for n in names)
    lowest_agreement = min((consistency[n, "robust"], n) for n in names)
    targets = [
        ("stability IoU >= 0.95 on every picture", f"lowest {lowest_iou[0]:.4f} ({lowest_iou[1]})",
         lowest_iou[0] >= 0.95),
        ("consistency >= 98 % on every picture", f"lowest {100 * lowest_agreement[0]:.2f} % ({lowest_agreement[1]})",
         lowest_agreement[0] >= 0.98),
        ("time robust/specified <= 1.5", f"{ratio:.2f}", ratio <= 1.5),
        ("synthetic mean BER below the specified one",
         f"{100 * mean['robust']:.2f} % against {100 * mean['specified']:.2f} %", mean["robust"] < mean["specified"]),
        ("synthetic shadow error not above the specified",
         f"{100 * summed['robust'][1]:.2f} % against {100 * summed['specified'][1]:.2f} % (counts summed)",
         summed["robust"][1] <= summed["specified"][1]),
    ]
    print("\n== targets of the robust method")
    for text, value, met in targets:
        print(f"{text:<48}{value:<50}{'met' if met else 'NOT MET'}")


if __name__ == "__main__":
    main()
