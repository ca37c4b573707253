"""The QGIS plugin of the shadow detection: a Processing provider whose
algorithms run the installed command line shadowdetect."""


def classFactory(iface):  # noqa: N802 (the name QGIS calls)
    from .plugin import ShadowDetectionPlugin

    return ShadowDetectionPlugin()
