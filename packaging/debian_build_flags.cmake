# Debian's hardening, as dpkg-buildflags gives it with every feature on (DEB_BUILD_MAINT_OPTIONS
# hardening=+all): fortified functions (_FORTIFY_SOURCE), -fstack-protector-strong, format checks,
# -z relro -z now, and position-independent executables; the programs read untrusted disc images. The
# optimisation and debug flags stay the build type's. Left out of the sanitizer and fuzzing builds, whose
# instrumentation these flags would only get in the way of, and of Debug builds, where _FORTIFY_SOURCE has
# no effect without optimisation.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags (Debian package dpkg-dev) is missing: building without Debian's hardening")
  return()
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  # Run in the source folder, so that -ffile-prefix-map maps it to "." and no path of this machine is kept.
  execute_process(COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?)$")
  foreach(flag ${flags})
    if(kind STREQUAL LDFLAGS)
      add_link_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
    else()
      add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
    endif()
  endforeach()
endforeach()
