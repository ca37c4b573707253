"""Makes docs/qgis-plugin.png: QGIS with the result of "Detect shadows" on a
sample raster loaded into the project (the raster, the mask over it, the
polygons), the Processing toolbox open at the plugin. Runs inside QGIS,
with the plugin enabled in its profile (here a scratch one), on a copy of
the raster (QGIS writes its statistics beside the file it shows):
  export HOME=$(mktemp -d) QGIS_PLUGINPATH=$PWD/qgis
  qgis_process.bin plugins enable shadowdetect_qgis
  cp tests/data/real/naip_1m_forest_rgbn.tif "$HOME"
  SD_SCREENSHOT_INPUT=$HOME/naip_1m_forest_rgbn.tif SD_SCREENSHOT_NIR_BAND=4 \\
    SD_SCREENSHOT_OUTPUT=docs/qgis-plugin.png \\
    xvfb-run -s "-screen 0 1280x800x24" qgis --nologo --noversioncheck --code qgis/screenshot.py"""

import os

import processing
from qgis.core import QgsProject, QgsRasterLayer
from qgis.PyQt.QtCore import QTimer
from qgis.PyQt.QtWidgets import QDockWidget, QLineEdit
from qgis.utils import iface

RASTER = os.environ["SD_SCREENSHOT_INPUT"]
OUTPUT = os.environ["SD_SCREENSHOT_OUTPUT"]
NIR_BAND = os.environ.get("SD_SCREENSHOT_NIR_BAND")  # the raster's near infrared, if any


def load():
    raster = QgsRasterLayer(RASTER, os.path.splitext(os.path.basename(RASTER))[0])
    QgsProject.instance().addMapLayer(raster)
    parameters = {"INPUT": RASTER, "METHOD": 1, "MASK": "TEMPORARY_OUTPUT", "POLYGONS": "TEMPORARY_OUTPUT"}
    if NIR_BAND:
        parameters["NIR_BAND"] = int(NIR_BAND)
    processing.runAndLoadResults("shadowdetect:detectshadows", parameters)
    iface.mapCanvas().setExtent(raster.extent())
    iface.mapCanvas().refresh()
    for dock in iface.mainWindow().findChildren(QDockWidget):
        if dock.objectName() == "ProcessingToolbox":
            dock.show()
            dock.raise_()
            search = dock.findChild(QLineEdit, "searchBox")
            if search is not None:
                search.setText("shadow")
    QTimer.singleShot(4000, grab)


def grab():
    iface.mainWindow().grab().save(OUTPUT)
    os._exit(0)  # QGIS 3.22 may abort while it shuts down; the picture is saved


iface.mainWindow().resize(1280, 800)  # no window manager to maximise it
QTimer.singleShot(2000, load)
