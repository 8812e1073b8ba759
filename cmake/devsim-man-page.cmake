# Writes pelwick-devsim's man page from its --help text, so the page always
# describes the program built.
#   cmake -DPROGRAM=<pelwick-devsim> -DVERSION=<version> -DOUTPUT=<file> -P devsim-man-page.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()
# roff: a backslash is written doubled, a minus sign as \-, and no line may
# begin with a dot or an apostrophe.
string(REPLACE "\\" "\\\\" usage "${usage}")
string(REPLACE "-" "\\-" usage "${usage}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
file(WRITE ${OUTPUT}
  ".TH PELWICK-DEVSIM 1 \"\" \"pelwick ${VERSION}\" \"User Commands\"\n"
  ".SH NAME\n"
  "pelwick\\-devsim \\- a simulated board for pelwick and pelwick\\-cli\n"
  ".SH SYNOPSIS\n"
  ".B pelwick\\-devsim\n"
  "[\\fIOPTIONS\\fR]\n"
  ".SH DESCRIPTION\n"
  "A board's boot loader on a pseudo\\-terminal: pelwick and pelwick\\-cli flash it as they "
  "flash a real board, so they can be tried and tested without hardware.\n"
  ".SH OPTIONS\n"
  ".nf\n"
  "${usage}"
  ".fi\n"
  ".SH SEE ALSO\n"
  ".BR pelwick\\-cli (1),\n"
  ".BR pelwick (1)\n")
