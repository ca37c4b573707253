# Writes the manual page of shadowdetect with help2man from its --help and
# --version, with the usage of `shadowdetect eval` as a section of its own.
#   cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=... -P man_page.cmake
execute_process(COMMAND ${PROGRAM} eval --help OUTPUT_VARIABLE eval_help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "shadowdetect eval --help failed")
endif()
# roff: a backslash is written \e; a line that starts with a dot or quote
# would be taken as a request.
string(REPLACE "\\" "\\e" eval_help "${eval_help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" eval_help "${eval_help}")
set(include_file ${OUTPUT}.include)
file(WRITE ${include_file} "[EVALUATION]\n.nf\n${eval_help}.fi\n")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1
          --name "find the shadows in colour pictures and orthophotos"
          --include ${include_file} --output ${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man could not write ${OUTPUT}")
endif()
