# cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DINCLUDE=page.h2m -DOUTPUT=page.1.gz -P manual_page.cmake:
# the manual page of PROGRAM made by help2man from its --help and --version and the sections of INCLUDE
# (SYNOPSIS, the use, FILES, EXIT STATUS, SEE ALSO), compressed as Debian installs manual pages (gzip -9n:
# no name or time stamp inside, so the same program gives the same file). A program whose help has a
# "commands:" block also gets the help of each command, as it prints it, and one whose help has an
# "exit codes:" block gets it as its EXIT STATUS.
string(REGEX REPLACE "\\.gz$" "" roff ${OUTPUT})
set(include_file ${roff}.include)

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
set(commands)
if(help MATCHES "\ncommands:\n(.*)")
  string(REGEX REPLACE "\n\n.*" "" block "${CMAKE_MATCH_1}")
  string(REPLACE "\n" ";" lines "${block}")
  foreach(line ${lines})
    if(line MATCHES "^  ([a-z][a-z-]*) ")
      list(APPEND commands ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

file(READ ${INCLUDE} sections)
file(WRITE ${include_file} "${sections}\n")
set(include --include=${include_file})
# The help's table of exit codes: one tagged paragraph per code, its meaning filled as the page's text.
if(help MATCHES "\nexit codes:\n(.*)")
  string(REGEX REPLACE "\n\n.*" "" block "${CMAKE_MATCH_1}")
  string(REPLACE "-" "\\-" block "${block}")
  string(REGEX REPLACE "(^|\n)  ([0-9]+)  " "\\1.TP\n.B \\2\n" block "${block}")
  string(REGEX REPLACE "\n +" "\n" block "${block}")
  file(APPEND ${include_file} "[EXIT STATUS]\n${block}\n")
endif()
if(commands)
  file(APPEND ${include_file} "[COMMANDS]\n")
  foreach(command ${commands})
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE text RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed")
    endif()
    # The help as it is printed, column for column, from the left edge, where its 80 columns fit: roff's
    # escapes for backslashes and hyphens, and no line read as a request.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    file(APPEND ${include_file} ".SS ${command}\n.nf\n.in 0\n${text}.in\n.fi\n")
  endforeach()
endif()

execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --name=${NAME} ${include}
                        --output=${roff} ${PROGRAM}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
execute_process(COMMAND gzip -9n -c ${roff} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${roff}")
endif()
file(REMOVE ${roff} ${include_file})
