"""How results look when they load into the project: the mask shows its
shadow in a translucent colour over the raster, the rest transparent; the
polygons as outlines."""

from qgis.core import (
    QgsFillSymbol,
    QgsPalettedRasterRenderer,
    QgsProcessingLayerPostProcessorInterface,
    QgsRasterLayer,
    QgsSingleSymbolRenderer,
    QgsVectorLayer,
)
from qgis.PyQt.QtGui import QColor

SHADOW_COLOUR = QColor(40, 80, 255, 170)
OUTLINE_COLOUR = "255,230,0,255"


class MaskStyle(QgsProcessingLayerPostProcessorInterface):
    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        if not isinstance(layer, QgsRasterLayer):
            return
        classes = [
            QgsPalettedRasterRenderer.Class(0, QColor(0, 0, 0, 0), "lit"),
            QgsPalettedRasterRenderer.Class(255, SHADOW_COLOUR, "shadow"),
        ]
        layer.setRenderer(QgsPalettedRasterRenderer(layer.dataProvider(), 1, classes))
        layer.triggerRepaint()


class OutlineStyle(QgsProcessingLayerPostProcessorInterface):
    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        if not isinstance(layer, QgsVectorLayer):
            return
        symbol = QgsFillSymbol.createSimple(
            {"style": "no", "outline_color": OUTLINE_COLOUR, "outline_width": "0.4"})
        layer.setRenderer(QgsSingleSymbolRenderer(symbol))
        layer.triggerRepaint()


# Processing keeps only a pointer to a post-processor: these live as long as
# the plugin. They hold no state.
MASK_STYLE = MaskStyle()
OUTLINE_STYLE = OutlineStyle()


def style_on_load(context, path, style):
    if path and context.willLoadLayerOnCompletion(path):
        context.layerToLoadOnCompletionDetails(path).setPostProcessor(style)
