#!/usr/bin/python3
"""Draws the README's GIS figure: a shadow mask GeoTIFF over its photograph.

    docs/gis_figure.py PHOTO.tif MASK.tif OUT.png

Both rasters are read with GDAL's Python bindings (python3-gdal); the mask is
placed by its own geotransform, so the figure shows where a GIS puts it.
"""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
photo_ds, mask_ds = gdal.Open(sys.argv[1]), gdal.Open(sys.argv[2])
photo = np.dstack([photo_ds.GetRasterBand(b).ReadAsArray() for b in (1, 2, 3)]).astype(float)
# The mask's pixels placed on the photograph's grid through both geotransforms.
pt, mt = photo_ds.GetGeoTransform(), mask_ds.GetGeoTransform()
mask = mask_ds.GetRasterBand(1).ReadAsArray()
rows, cols = np.indices(photo.shape[:2])
x, y = pt[0] + (cols + 0.5) * pt[1], pt[3] + (rows + 0.5) * pt[5]
mc, mr = ((x - mt[0]) / mt[1]).astype(int), ((y - mt[3]) / mt[5]).astype(int)
shadow = mask[mr.clip(0, mask.shape[0] - 1), mc.clip(0, mask.shape[1] - 1)] == 255
overlay = photo.copy()
overlay[shadow] = 0.45 * photo[shadow] + 0.55 * np.array([255, 0, 200])
side_by_side = np.concatenate([photo, np.full((photo.shape[0], 8, 3), 255.0), overlay], axis=1)
out = gdal.GetDriverByName("MEM").Create("", side_by_side.shape[1], side_by_side.shape[0], 3, gdal.GDT_Byte)
for b in range(3):
    out.GetRasterBand(b + 1).WriteArray(side_by_side[:, :, b].round().astype(np.uint8))
driver = "JPEG" if sys.argv[3].lower().endswith((".jpg", ".jpeg")) else "PNG"
gdal.GetDriverByName(driver).CreateCopy(sys.argv[3], out, options=["QUALITY=88"] if driver == "JPEG" else [])
