"""Shadow detection in colour pictures, aerial photographs above all.

The analysis of the ``shadowdetect`` command line on numpy arrays and files,
byte for byte the same results:

    >>> import shadowdetect
    >>> rgb = shadowdetect.read_picture("aerial.jpg")      # uint8 (H, W, 3)
    >>> found = shadowdetect.detect(rgb)
    >>> found.mask                                          # uint8 (H, W), 255 = shadow

A raster with pixels without data (a nodata collar): its validity keeps
them out of the analysis, as the command line does:

    >>> raster = shadowdetect.read_raster("ortho.tif")    # rgb, valid, transform, crs
    >>> found = shadowdetect.detect(raster.rgb, valid=raster.valid)

detect()        the mask, marks, ratio image and detection picture of an array
compensate()    the picture with the shadows of a mask compensated
ratio_image()   the ratio image alone
read_picture()  a picture file or GDAL raster as an (H, W, 3) array
read_raster()   the same with its validity, geotransform and CRS
process_file()  what ``shadowdetect --out-dir`` does for one picture
output_paths()  the files that process_file() writes, without writing them
evaluate()      the balanced error rates of ``shadowdetect eval``

Errors: TypeError for an array of the wrong dtype or shape, ValueError for a
picture smaller than 5 x 5 pixels, OSError for a file, each with the
system's own message. The analysis releases the GIL, so Python threads run
pictures side by side.

Batches on a Dask cluster: ``python3 -m shadowdetect.batch --help``.
One huge picture (a mosaic) on a Dask cluster, exactly as on one machine:
``python3 -m shadowdetect.mosaic --help``.
"""

from ._shadowdetect import (
    Compensation,
    Detection,
    Evaluation,
    Processed,
    Raster,
    Score,
    compensate,
    detect,
    evaluate,
    keep_freed_memory,
    output_paths,
    process_file,
    ratio_image,
    read_picture,
    read_raster,
)

__all__ = [
    "Compensation",
    "Detection",
    "Evaluation",
    "Processed",
    "Raster",
    "Score",
    "compensate",
    "detect",
    "evaluate",
    "keep_freed_memory",
    "output_paths",
    "process_file",
    "ratio_image",
    "read_picture",
    "read_raster",
]
