# The Debian package (cpack -G DEB in the build folder): every installed file under /usr, the libraries'
# packages found by dpkg-shlibdeps, and what the window needs besides them at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmar)
set(CPACK_PACKAGE_VENDOR "Quillmar developers")
set(CPACK_PACKAGE_CONTACT "Quillmar developers <quillmar@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the pictures of a game disc's archive")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillmar)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries that the command line loads when it first needs them are not among what the programs link,
# which is where the other dependencies are read from: their packages are named here.
set(depends "")
get_property(loaded_libraries GLOBAL PROPERTY QUILLMAR_LOADED_LIBRARIES)
foreach(library ${loaded_libraries})
  execute_process(COMMAND dpkg-query -S ${library} OUTPUT_VARIABLE owner ERROR_QUIET)
  if(NOT owner)
    # With /lib a link to /usr/lib, the package may list the file under /lib.
    string(REGEX REPLACE "^/usr/" "/" library ${library})
    execute_process(COMMAND dpkg-query -S ${library} OUTPUT_VARIABLE owner ERROR_QUIET)
  endif()
  string(REGEX MATCH "^([^:,]+)" owner "${owner}")
  if(NOT owner)
    message(FATAL_ERROR "No Debian package holds ${library}")
  endif()
  list(APPEND depends ${owner})
endforeach()
# The window maps its font families to these two, and loads Qt's translations of its dialogs.
if(QUILLMAR_BUILD_GUI)
  list(APPEND depends fonts-ipafont-gothic fonts-liberation)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
endif()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
# The package's description: the summary, then this text, which cpack indents as Debian writes it.
set(CPACK_PACKAGE_DESCRIPTION "Quillmar shows the pictures stored in the archive ALL.DAT of a game disc,
named and grouped by a catalogue file, and saves each of them as a 16-bit
BMP file. The command-line tool quillmar-cli lists the catalogue and renders
or exports every picture as BMP or PNG; quillmar-sample-disc writes a small
sample disc to try them on.")
# The times inside the package come from the commit (cpack_times.cmake.in).
execute_process(COMMAND date -u -d ${QUILLMAR_RELEASE_DATE} +%s OUTPUT_VARIABLE QUILLMAR_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(cpack_times.cmake.in cpack_times.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_times.cmake)
include(CPack)
