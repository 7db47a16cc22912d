# Start-up of the core: the plug-in loader, the driver registry and the device enumerator. The
# library's own attach and detach are in the shared library only, so that programs linking the
# objects (tests of internal classes) load no plug-ins on their own.
target_sources(OxaDaqObjects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaPluginLoader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaDeviceEnumerator.cpp
)
target_link_libraries(OxaDaqObjects PUBLIC oxa_plugin_common platform_registry)
target_sources(OxaDaq PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaDaqLibrary.cpp)
target_include_directories(OxaDaq PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)

# ---- tests

# Test plug-ins live in folders of their own, never beside the shipped ones in lib/.
set(LOADER_PLUGIN_DIR ${CMAKE_BINARY_DIR}/test-plugins/loader)
set(LOADER_OWN_DIR ${CMAKE_BINARY_DIR}/test-plugins/own-folder)
set(LOADER_SPARE_DIR ${CMAKE_BINARY_DIR}/test-plugins/spare)

# The test plug-ins' driver, the same in each: compiled once, and each copy adds its own names and
# entry point (loader_test_plugin_entry.cpp). The DASYLab tests build a copy of their own too.
add_library(loader_test_plugin_driver OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/tests/loader_test_plugin.cpp)
target_link_libraries(loader_test_plugin_driver PUBLIC oxa_plugin_driver OxaDaq)
target_include_directories(loader_test_plugin_driver PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
suite_target_defaults(loader_test_plugin_driver)

# loader_test_plugin(target FILE folder NAME driver-name [DEFINES ...])
function(loader_test_plugin target file folder)
  cmake_parse_arguments(P "" "NAME" "DEFINES" ${ARGN})
  string(FIND "${file}" "." dot REVERSE)
  string(SUBSTRING "${file}" 0 ${dot} stem)
  string(SUBSTRING "${file}" ${dot} -1 suffix)
  string(TOLOWER "loadertest-${P_NAME}" table)
  add_library(${target} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/loader_test_plugin_entry.cpp)
  target_link_libraries(${target} PRIVATE loader_test_plugin_driver)
  target_compile_definitions(${target} PRIVATE LOADER_DRIVER_NAME="${P_NAME}" LOADER_PLUGIN_TAG="${file}"
    LOADER_TABLE="${table}" ${P_DEFINES})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${stem}" SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY ${folder})
  suite_target_defaults(${target})
  set_property(GLOBAL APPEND PROPERTY LOADER_TEST_PLUGINS ${target})
  set_property(GLOBAL APPEND PROPERTY LOADER_TEST_FILES ${folder}/${file})
endfunction()

loader_test_plugin(loader_plugin_a a.cvd ${LOADER_PLUGIN_DIR} NAME Alpha)
loader_test_plugin(loader_plugin_b B.CVD ${LOADER_PLUGIN_DIR} NAME Beta)
loader_test_plugin(loader_plugin_early 0early.cvd ${LOADER_PLUGIN_DIR} NAME Early DEFINES LOADER_CALLS_BACK)
# Sorts before "." and so is never examined.
loader_test_plugin(loader_plugin_bang !first.cvd ${LOADER_PLUGIN_DIR} NAME First)
loader_test_plugin(loader_plugin_dup1 dup1.cvd ${LOADER_PLUGIN_DIR} NAME Twin)
loader_test_plugin(loader_plugin_dup2 Dup2.cvd ${LOADER_PLUGIN_DIR} NAME TWIN)
loader_test_plugin(loader_plugin_readme readme.txt ${LOADER_PLUGIN_DIR} NAME Readme)
loader_test_plugin(loader_plugin_backup b.cvd.bak ${LOADER_PLUGIN_DIR} NAME Backup)
loader_test_plugin(loader_plugin_noexport noexport.cvd ${LOADER_PLUGIN_DIR} NAME NoExport DEFINES LOADER_NO_ENTRY)
loader_test_plugin(loader_plugin_null nulldriver.cvd ${LOADER_PLUGIN_DIR} NAME Null DEFINES LOADER_NULL_DRIVER)
# A driver name one character longer than callers' buffers for "name://" can take: not recorded.
string(REPEAT "z" 61 LOADER_LONG_NAME)
loader_test_plugin(loader_plugin_long long.cvd ${LOADER_PLUGIN_DIR} NAME ${LOADER_LONG_NAME})
loader_test_plugin(loader_plugin_own own.cvd ${LOADER_OWN_DIR} NAME Own)
loader_test_plugin(loader_plugin_cwd cwd.cvd ${LOADER_SPARE_DIR} NAME CurrentDir)

# A copy of the core in a folder of its own, beside own.cvd: a client that loads this copy must get
# the plug-ins of the copy's folder when no plug-in folder is configured.
add_custom_command(OUTPUT ${LOADER_OWN_DIR}/libOxaDaq.so
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LOADER_OWN_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:OxaDaq> ${LOADER_OWN_DIR}/libOxaDaq.so
  DEPENDS OxaDaq)
add_custom_target(loader_own_core DEPENDS ${LOADER_OWN_DIR}/libOxaDaq.so)

# The folders hold this build's files alone: a plug-in an earlier build left there (one renamed
# since) would be loaded by the tests too. A renamed plug-in changes this file, so configuring
# again, which comes first, clears them.
get_property(loader_files GLOBAL PROPERTY LOADER_TEST_FILES)
list(APPEND loader_files ${LOADER_OWN_DIR}/libOxaDaq.so)
file(GLOB loader_found LIST_DIRECTORIES true ${LOADER_PLUGIN_DIR}/* ${LOADER_OWN_DIR}/* ${LOADER_SPARE_DIR}/*)
list(REMOVE_ITEM loader_found ${loader_files})
if(loader_found)
  file(REMOVE_RECURSE ${loader_found})
endif()

add_executable(loader_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/loader_probe.cpp)
target_link_libraries(loader_probe PRIVATE OxaDaq ${CMAKE_DL_LIBS})
suite_target_defaults(loader_probe)

suite_add_test(oxadaq_loader_tests LABEL framework_core
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/loader_test.cpp
  LIBS platform_registry)
target_include_directories(oxadaq_loader_tests PRIVATE ${CMAKE_SOURCE_DIR}/framework/plugins/common/tests)
target_compile_definitions(oxadaq_loader_tests PRIVATE
  LOADER_PROBE="$<TARGET_FILE:loader_probe>"
  LOADER_PLUGIN_DIR="${LOADER_PLUGIN_DIR}"
  LOADER_OWN_DIR="${LOADER_OWN_DIR}"
  LOADER_CWD_PLUGIN="$<TARGET_FILE:loader_plugin_cwd>")
get_property(loader_plugins GLOBAL PROPERTY LOADER_TEST_PLUGINS)
add_dependencies(oxadaq_loader_tests loader_probe loader_own_core ${loader_plugins})
