"""The Processing provider "Shadow detection" and its three algorithms."""

import os

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from .compensate import CompensateShadows
from .detect import DetectShadows
from .evaluate import EvaluateShadowMasks

ICON = os.path.join(os.path.dirname(__file__), "icon.svg")


class ShadowDetectionProvider(QgsProcessingProvider):
    def id(self):
        return "shadowdetect"

    def name(self):
        return "Shadow detection"

    def icon(self):
        return QIcon(ICON)

    def loadAlgorithms(self):  # noqa: N802
        for algorithm in (DetectShadows(), CompensateShadows(), EvaluateShadowMasks()):
            self.addAlgorithm(algorithm)

    # The formats the command line writes (results are named by extension).
    def supportedOutputRasterLayerExtensions(self):  # noqa: N802
        return ["tif", "png", "bmp", "jpg"]

    def supportedOutputVectorLayerExtensions(self):  # noqa: N802
        return ["gpkg", "geojson", "fgb", "shp"]

    def defaultRasterFileExtension(self):  # noqa: N802
        return "tif"

    def defaultVectorFileExtension(self, hasGeometry=True):  # noqa: N802,N803
        return "gpkg"
