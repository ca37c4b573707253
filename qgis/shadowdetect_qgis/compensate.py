"""Processing algorithm "Compensate shadows": the raster with each shadow
region given the brightness and contrast of its lit surroundings."""

from qgis.core import (
    QgsProcessingAlgorithm,
    QgsProcessingParameterDefinition,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterDestination,
)

from .picture_parameters import add_picture_parameters, picture_arguments
from .running import run_command

Integer = QgsProcessingParameterNumber.Integer
Double = QgsProcessingParameterNumber.Double
# The command line's parameters of the compensation, with the ranges it
# accepts; left empty, its own defaults hold.
COMPENSATION = [
    ("RING_GAP", "--ring-gap", "Lit pixels this close to a shadow are not measured (pixels)", Integer, 0, 31),
    ("RING_WIDTH", "--ring-width", "Width of the measured ring beyond the gap (pixels)", Integer, 1, 32),
    ("TRANSITION", "--transition", "Pixels on either side of a boundary corrected as far as they are dark",
     Integer, 0, 32),
    ("MIN_RING", "--min-ring", "Fewest ring pixels that can be measured", Integer, 1, 1 << 30),
    ("FAR_RING", "--far-ring", "Margin of the box measured when the ring is too small (pixels)", Integer, 1, 4096),
    ("MAX_GAIN", "--max-gain", "Largest stretch of a region's spread", Double, 1.0, 64.0),
]


class CompensateShadows(QgsProcessingAlgorithm):
    def name(self):
        return "compensateshadows"

    def displayName(self):  # noqa: N802
        return "Compensate shadows"

    def shortHelpString(self):  # noqa: N802
        return (
            "Finds the shadows of a raster as \"Detect shadows\" does, and gives each shadow region the mean "
            "and spread of the lit ring around it, with the command line shadowdetect. The compensated "
            "picture keeps the raster's georeference."
        )

    def createInstance(self):  # noqa: N802
        return CompensateShadows()

    def initAlgorithm(self, config=None):  # noqa: N802
        add_picture_parameters(self)
        for name, _, title, kind, low, high in COMPENSATION:
            parameter = QgsProcessingParameterNumber(name, title, type=kind, minValue=low, maxValue=high,
                                                     optional=True)
            parameter.setFlags(parameter.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
            self.addParameter(parameter)
        self.addParameter(QgsProcessingParameterRasterDestination("COMPENSATED", "Compensated picture"))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        arguments = picture_arguments(self, parameters, context)
        for name, option, _, kind, _, _ in COMPENSATION:
            if parameters.get(name) is not None:
                value = (self.parameterAsInt if kind == Integer else self.parameterAsDouble)(parameters, name, context)
                arguments += [option, str(value)]
        compensated = self.parameterAsOutputLayer(parameters, "COMPENSATED", context)
        if run_command(arguments + ["--compensated", compensated], feedback).status is None:
            return {}
        return {"COMPENSATED": compensated}
