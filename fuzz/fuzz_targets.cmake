# The fuzz targets, shared by the libFuzzer build (fuzz/) and the replay programs of the normal test run
# (tests/fuzz/). Target NAME lives in fuzz/NAME_fuzz.cpp; its saved crashes in fuzz/crashes/NAME/.
set(QUILLMAR_FUZZ_TARGETS archive archive_stream catalog integer_text bmp import disc_image disc_container)

# Targets that read their output back with QImage. Qt's Gui module is looked for even in a build without the
# window; where it is missing these targets are left out.
set(QUILLMAR_FUZZ_QT_TARGETS bmp)
if(NOT TARGET Qt6::Gui)
  find_package(Qt6 6.4 QUIET COMPONENTS Gui)
endif()

# quillmar_fuzz_target_usable(NAME RESULT): whether target NAME can be built here.
function(quillmar_fuzz_target_usable name result)
  if(name IN_LIST QUILLMAR_FUZZ_QT_TARGETS AND NOT TARGET Qt6::Gui)
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# quillmar_fuzz_link(TARGET NAME): the libraries that target NAME needs.
function(quillmar_fuzz_link target name)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE quillmar_import quillmar_decode quillmar_disc quillmar_disc_writer quillmar_catalog
                                          quillmar_export quillmar_platform)
  if(name IN_LIST QUILLMAR_FUZZ_QT_TARGETS)
    target_link_libraries(${target} PRIVATE Qt6::Gui)
  endif()
endfunction()
