"""Processing algorithm "Evaluate shadow masks": the balanced error rate of
the detection, or of masks made before, against ground-truth masks."""

import csv

from qgis.core import (
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingOutputNumber,
    QgsProcessingParameterFile,
    QgsProcessingParameterFileDestination,
    QgsProcessingParameterMultipleLayers,
    QgsProcessingParameterNumber,
    QgsProcessingParameterString,
)

from .picture_parameters import add_method, method_arguments, raster_file
from .running import run_command

# The figures of the whole set: the CSV's row "ALL", by column.
SET_FIGURES = [("BER", "ber", "Balanced error rate (%)"), ("SHADOW_ERROR", "shadow_error", "Shadow error (%)"),
               ("NONSHADOW_ERROR", "nonshadow_error", "Non-shadow error (%)")]


class EvaluateShadowMasks(QgsProcessingAlgorithm):
    def name(self):
        return "evaluateshadowmasks"

    def displayName(self):  # noqa: N802
        return "Evaluate shadow masks"

    def shortHelpString(self):  # noqa: N802
        return (
            "Scores the shadow detection of each picture against its ground-truth mask TRUTH/STEM.png "
            "(or .bmp, .pgm, .jpg, .tif; STEM: the picture's file name without its extension, then the "
            "truth suffix) with the balanced error rate, with the command line shadowdetect eval. With a "
            "folder of predicted masks, those masks are scored instead. A mask pixel is shadow when its "
            "value is above the threshold. The table goes to a CSV file; the set's figures are outputs."
        )

    def createInstance(self):  # noqa: N802
        return EvaluateShadowMasks()

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterMultipleLayers("PICTURES", "Pictures", QgsProcessing.TypeRaster))
        self.addParameter(QgsProcessingParameterFile(
            "TRUTH", "Folder of the ground-truth masks", behavior=QgsProcessingParameterFile.Folder))
        self.addParameter(QgsProcessingParameterString("TRUTH_SUFFIX", "Suffix of a truth mask's name",
                                                       optional=True))
        self.addParameter(QgsProcessingParameterFile(
            "PREDICTED", "Folder of predicted masks to score instead", behavior=QgsProcessingParameterFile.Folder,
            optional=True))
        self.addParameter(QgsProcessingParameterString("PREDICTED_SUFFIX", "Suffix of a predicted mask's name",
                                                       optional=True))
        self.addParameter(QgsProcessingParameterNumber(
            "THRESHOLD", "A mask value above this is shadow", type=QgsProcessingParameterNumber.Integer,
            minValue=0, maxValue=255, defaultValue=127))
        add_method(self)
        self.addParameter(QgsProcessingParameterFileDestination("TABLE", "Scores", "CSV files (*.csv)"))
        for name, _, title in SET_FIGURES:
            self.addOutput(QgsProcessingOutputNumber(name, title))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        pictures = [raster_file(layer) for layer in self.parameterAsLayerList(parameters, "PICTURES", context)]
        if not pictures:
            raise QgsProcessingException("Give at least one picture")
        table = self.parameterAsFileOutput(parameters, "TABLE", context)
        arguments = ["eval", "--truth", self.parameterAsFile(parameters, "TRUTH", context)]
        for name, option in (("TRUTH_SUFFIX", "--truth-suffix"), ("PREDICTED", "--pred"),
                             ("PREDICTED_SUFFIX", "--pred-suffix")):
            value = self.parameterAsString(parameters, name, context)
            if value:
                arguments += [option, value]
        arguments += ["--threshold", str(self.parameterAsInt(parameters, "THRESHOLD", context))]
        arguments += method_arguments(self, parameters, context)
        arguments += ["--csv", table, *pictures]
        # Status 1: some picture was left out (its message is shown); the rest is scored.
        if run_command(arguments, feedback, accepted=(0, 1)).status is None:
            return {}
        results = {"TABLE": table}
        with open(table, newline="", encoding="utf-8") as scores:
            whole_set = next((row for row in csv.DictReader(scores) if row["picture"] == "ALL"), None)
        for name, column, _ in SET_FIGURES:
            text = whole_set.get(column) if whole_set else ""
            results[name] = float(text) if text else None
        return results
