#!/usr/bin/python3
"""Draws a README figure of the two detection methods: the picture, the
specified method's mask over it and the robust method's, side by side.

    docs/methods_figure.py SHADOWDETECT PICTURE OUT.jpg [shadowdetect options...]

The masks are those `SHADOWDETECT PICTURE --mask` writes with each --method
(the options, e.g. --nir-band 4, go to both); panels wider than 800 pixels
are shown at half size or less.
"""
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
shadowdetect, picture_path, out_path, options = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
picture_ds = gdal.Open(picture_path)
picture = np.dstack([picture_ds.GetRasterBand(b).ReadAsArray() for b in (1, 2, 3)]).astype(float)
panels = [picture]
with tempfile.TemporaryDirectory() as folder:
    for method in ("specified", "robust"):
        mask_path = f"{folder}/{method}.tif"
        method_options = [o for o in options if method == "robust" or o != "--nir-band" and not o.isdigit()]
        subprocess.run([shadowdetect, "--quiet", "--method", method, *method_options, picture_path, "--mask",
                        mask_path], check=True)
        mask_ds = gdal.Open(mask_path)  # kept while its band is read
        shadow = mask_ds.GetRasterBand(1).ReadAsArray() == 255
        mask_ds = None
        overlay = picture.copy()
        overlay[shadow] = 0.45 * picture[shadow] + 0.55 * np.array([255, 0, 200])
        panels.append(overlay)
step = -(-picture.shape[1] // 800)  # the panels shown at 1 / step of their size
shown = [panel[::step, ::step] for panel in panels]
gap = np.full((shown[0].shape[0], 8, 3), 255.0)
figure = np.concatenate([shown[0], gap, shown[1], gap, shown[2]], axis=1)
out = gdal.GetDriverByName("MEM").Create("", figure.shape[1], figure.shape[0], 3, gdal.GDT_Byte)
for b in range(3):
    out.GetRasterBand(b + 1).WriteArray(figure[:, :, b].round().astype(np.uint8))
gdal.GetDriverByName("JPEG").CreateCopy(out_path, out, options=["QUALITY=88"])
