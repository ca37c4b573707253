"""Registers the provider with Processing, for the window (initGui) and for
qgis_process (initProcessing)."""

from qgis.core import QgsApplication

from .provider import ShadowDetectionProvider


class ShadowDetectionPlugin:
    def __init__(self):
        self.provider = None

    def initProcessing(self):  # noqa: N802
        if self.provider is None:
            self.provider = ShadowDetectionProvider()
            QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):  # noqa: N802
        self.initProcessing()

    def unload(self):
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
