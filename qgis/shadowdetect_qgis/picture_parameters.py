"""The parameters that "Detect shadows" and "Compensate shadows" share: the
raster, the method, its bands and the memory budget, and the command-line
arguments they stand for."""

from qgis.core import (
    QgsProcessingException,
    QgsProcessingParameterBand,
    QgsProcessingParameterDefinition,
    QgsProcessingParameterEnum,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterLayer,
    QgsProviderRegistry,
)

METHODS = ["specified", "robust"]
METHOD_TITLES = [
    "specified (thresholds of the hue-to-intensity ratio)",
    "robust (darkness against the lit surroundings; for orthophotos)",
]
COLOUR_BANDS = [("RED_BAND", "Red band"), ("GREEN_BAND", "Green band"), ("BLUE_BAND", "Blue band")]


def add_method(algorithm):
    algorithm.addParameter(QgsProcessingParameterEnum("METHOD", "Method", options=METHOD_TITLES, defaultValue=0))


def method_arguments(algorithm, parameters, context):
    return ["--method", METHODS[algorithm.parameterAsEnum(parameters, "METHOD", context)]]


def add_picture_parameters(algorithm):
    algorithm.addParameter(QgsProcessingParameterRasterLayer("INPUT", "Raster"))
    add_method(algorithm)
    for name, title in COLOUR_BANDS:
        algorithm.addParameter(
            QgsProcessingParameterBand(name, f"{title} (by default by colour, else bands 1, 2, 3)",
                                       parentLayerParameterName="INPUT", optional=True)
        )
    algorithm.addParameter(
        QgsProcessingParameterBand("NIR_BAND", "Near-infrared band (robust method; by default one GDAL calls so)",
                                   parentLayerParameterName="INPUT", optional=True)
    )
    memory = QgsProcessingParameterNumber(
        "MEMORY", "Memory budget in MiB (larger rasters are analysed in stripes; by default 2 GiB)",
        type=QgsProcessingParameterNumber.Integer, minValue=16, optional=True)
    memory.setFlags(memory.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
    algorithm.addParameter(memory)


def raster_file(layer):
    """The file of a raster layer: the command line reads files."""
    if layer.providerType() != "gdal":
        raise QgsProcessingException(f"{layer.name()} is not a raster file (shadow detection reads files)")
    return QgsProviderRegistry.instance().decodeUri("gdal", layer.source())["path"]


def raster_path(algorithm, parameters, context):
    layer = algorithm.parameterAsRasterLayer(parameters, "INPUT", context)
    if layer is None:
        raise QgsProcessingException("The raster could not be opened")
    return raster_file(layer)


def picture_arguments(algorithm, parameters, context):
    """The input raster and its options, as the command line takes them."""
    arguments = [raster_path(algorithm, parameters, context)]
    arguments += method_arguments(algorithm, parameters, context)
    bands = [parameters.get(name) for name, _ in COLOUR_BANDS]
    if any(band is not None for band in bands):
        if any(band is None for band in bands):
            raise QgsProcessingException("Give the red, green and blue bands together, or none of them")
        numbers = [algorithm.parameterAsInt(parameters, name, context) for name, _ in COLOUR_BANDS]
        arguments += ["--bands", ",".join(str(number) for number in numbers)]
    if parameters.get("NIR_BAND") is not None:
        arguments += ["--nir-band", str(algorithm.parameterAsInt(parameters, "NIR_BAND", context))]
    if parameters.get("MEMORY") is not None:
        arguments += ["--memory", f"{algorithm.parameterAsInt(parameters, 'MEMORY', context)}M"]
    return arguments
