"""An algorithm's run of the command line, reported to its Processing
feedback: the command, its progress, its messages, cancel."""

import shlex

from qgis.core import QgsProcessingException

from . import command


def run_command(arguments, feedback, accepted=(0,)):
    """Runs shadowdetect with `arguments`; returns its Outcome (status None
    when cancelled); raises QgsProcessingException with its message when it
    fails."""
    try:
        feedback.pushCommandInfo(shlex.join([command.program(), *arguments]))
        return command.run_or_raise(arguments, feedback.setProgress, feedback.pushConsoleInfo,
                                    feedback.isCanceled, accepted)
    except command.CommandError as error:
        raise QgsProcessingException(str(error)) from error
