"""Processing algorithm "Detect shadows": the mask, the polygons and the
detection picture of a raster."""

from qgis.core import (
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingParameterDefinition,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterDestination,
    QgsProcessingParameterVectorDestination,
)

from . import layer_styles
from .picture_parameters import add_picture_parameters, picture_arguments
from .running import run_command


class DetectShadows(QgsProcessingAlgorithm):
    def name(self):
        return "detectshadows"

    def displayName(self):  # noqa: N802
        return "Detect shadows"

    def shortHelpString(self):  # noqa: N802
        return (
            "Finds the shadows of a raster with the command line shadowdetect. The mask is 255 for shadow "
            "and 0 elsewhere, and pixels without data are never shadow; the polygons are its shadow "
            "regions; the detection picture is the raster with every shadow pixel painted white. Every "
            "result keeps the raster's georeference. The robust method is for orthophotos with "
            "vegetation, water and dark fields, and uses a near-infrared band where there is one."
        )

    def createInstance(self):  # noqa: N802
        return DetectShadows()

    def initAlgorithm(self, config=None):  # noqa: N802
        add_picture_parameters(self)
        min_pixels = QgsProcessingParameterNumber(
            "MIN_PIXELS", "Leave shadow regions of fewer pixels out of the polygons",
            type=QgsProcessingParameterNumber.Integer, minValue=0, optional=True)
        min_pixels.setFlags(min_pixels.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
        self.addParameter(min_pixels)
        self.addParameter(QgsProcessingParameterRasterDestination("MASK", "Shadow mask"))
        self.addParameter(QgsProcessingParameterVectorDestination(
            "POLYGONS", "Shadow polygons", type=QgsProcessing.TypeVectorPolygon, optional=True,
            createByDefault=True))
        self.addParameter(QgsProcessingParameterRasterDestination(
            "DETECTION", "Detection picture", optional=True, createByDefault=True))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        arguments = picture_arguments(self, parameters, context)
        if parameters.get("MIN_PIXELS") is not None:
            arguments += ["--min-pixels", str(self.parameterAsInt(parameters, "MIN_PIXELS", context))]
        self.results = {
            "MASK": self.parameterAsOutputLayer(parameters, "MASK", context),
            "POLYGONS": self.parameterAsOutputLayer(parameters, "POLYGONS", context),
            "DETECTION": self.parameterAsOutputLayer(parameters, "DETECTION", context),
        }
        for name, option in (("MASK", "--mask"), ("POLYGONS", "--polygons"), ("DETECTION", "-o")):
            if self.results[name]:
                arguments += [option, self.results[name]]
        if run_command(arguments, feedback).status is None:
            self.results = {}
        return self.results

    def postProcessAlgorithm(self, context, feedback):  # noqa: N802
        layer_styles.style_on_load(context, self.results.get("MASK"), layer_styles.MASK_STYLE)
        layer_styles.style_on_load(context, self.results.get("POLYGONS"), layer_styles.OUTLINE_STYLE)
        return self.results
