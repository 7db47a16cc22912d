# How each module installs its own targets (cmake/README.md): libraries and plug-ins in one folder
# (the core loads the plug-ins of its own folder when no plug-in folder is configured), programs in
# bin/, public headers in include/, a pkg-config file per public library and one CMake package
# (find_package(CorvaneSuite), imported targets CorvaneSuite::<target>). Every library, plug-in
# and program finds its neighbours relative to itself ($ORIGIN), so an installed tree (or a build
# tree) works wherever it is put and never looks into a folder that another user could create.
include(GNUInstallDirs)

file(RELATIVE_PATH suite_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH suite_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
set(SUITE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/CorvaneSuite)
# The examples' sources and the hosts' example scripts, each host's in a folder of its own; the
# hosts' usage names the folder.
set(SUITE_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/corvane-suite/examples)
file(RELATIVE_PATH suite_package_to_prefix /${SUITE_PACKAGE_DIR} /)

# Everything `cmake --install` copies out of the build tree, and nothing else: what ./dev install
# builds. Each helper below adds what it installs at the place it is installed.
add_custom_target(suite_installed)

# suite_exports(target mapfile): the library exports what the version script names and nothing
# else, none of the standard library's or Qt's template code that their headers mark visible.
# Its exports carry a version node of their own, the script's or, where the script names none, one
# named after the library (LIBNAME_1): two of our libraries share names (CVDIOConfig,
# CVTSEQStreamConvert, the plug-ins' and servers' entry points), and a program linked to one must
# bind to that one even where a host holds the other in its global scope.
function(suite_exports target mapfile)
  get_filename_component(mapfile ${mapfile} ABSOLUTE)
  file(READ ${mapfile} script)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" bare "${script}")
  string(STRIP "${bare}" bare)
  if(bare MATCHES "^{")
    get_target_property(output ${target} OUTPUT_NAME)
    if(NOT output)
      set(output ${target})
    endif()
    string(MAKE_C_IDENTIFIER "${output}_1" node)
    string(TOUPPER "${node}" node)
    set(named ${CMAKE_BINARY_DIR}/exports/${target}.map)
    file(CONFIGURE OUTPUT ${named} CONTENT "${node} ${bare}\n" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mapfile})
    set(mapfile ${named})
  endif()
  target_link_options(${target} PRIVATE -Wl,--version-script=${mapfile})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${mapfile})
  set_property(TARGET ${target} PROPERTY SUITE_EXPORTS ${mapfile})
endfunction()

# Built with the installed run path (the build tree has the same bin/ and lib/): an install then
# rewrites nothing, and CMake pads no run path with an empty entry, which would mean the current
# directory.
function(suite_run_path target path)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${path}" BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# suite_install_headers(target dir...): every header below each folder, into include/, noted as
# the target's for the install test, which compiles each alone with its library's flags.
function(suite_install_headers target)
  foreach(dir ${ARGN})
    get_filename_component(dir ${dir} ABSOLUTE)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
    file(GLOB_RECURSE headers RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.h)
    set_property(TARGET ${target} APPEND PROPERTY SUITE_HEADERS ${headers})
  endforeach()
endfunction()

# suite_install_built_folder(folder destination target): a folder that the target fills at build
# time, installed whole into the destination.
function(suite_install_built_folder folder destination target)
  install(DIRECTORY ${folder} DESTINATION ${destination})
  add_dependencies(suite_installed ${target})
endfunction()

# suite_install_plugin(target [EXPORTS mapfile] [HEADERS dir...]): a library that a host or the
# core loads by name (plug-ins, COM servers, host extensions), into lib/ beside the others.
function(suite_install_plugin target)
  cmake_parse_arguments(P "" "EXPORTS" "HEADERS" ${ARGN})
  if(P_EXPORTS)
    suite_exports(${target} ${P_EXPORTS})
  endif()
  suite_run_path(${target} "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  add_dependencies(suite_installed ${target})
  set_property(TARGET ${target} PROPERTY SUITE_INSTALLED ON)
  suite_install_headers(${target} ${P_HEADERS})
endfunction()

# suite_install_library(target [EXPORTS mapfile] [HEADERS dir...] [PKGCONFIG name DESCRIPTION text]
#                       [CXX_ONLY])
# A library that clients link: installed as a plug-in is, with a pkg-config file and an imported
# target in the package. The imported targets ask for the C++ standard the suite's headers are
# written in; a pkg-config file cannot say it for C++ alone, so only a library whose headers are
# C++ only (CXX_ONLY) puts it into its Cflags, which a C compiler refuses.
function(suite_install_library target)
  cmake_parse_arguments(L "CXX_ONLY" "EXPORTS;PKGCONFIG;DESCRIPTION" "HEADERS" ${ARGN})
  suite_install_plugin(${target} EXPORTS ${L_EXPORTS} HEADERS ${L_HEADERS})
  set_property(GLOBAL APPEND PROPERTY SUITE_PACKAGE_TARGETS ${target})
  if(L_PKGCONFIG)
    get_target_property(output ${target} OUTPUT_NAME)
    if(NOT output)
      set(output ${target})
    endif()
    set(pc_name ${L_PKGCONFIG})
    set(pc_description "${L_DESCRIPTION}")
    set(pc_library ${output})
    set(pc_cflags "")
    if(L_CXX_ONLY)
      set(pc_cflags " -std=c++${CMAKE_CXX_STANDARD}")
    endif()
    set_property(TARGET ${target} PROPERTY SUITE_PKGCONFIG ${pc_name})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc_name}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc_name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endif()
endfunction()

# suite_install_program(target...): programs, into bin/, finding the libraries in ../lib.
function(suite_install_program)
  foreach(target ${ARGN})
    suite_run_path(${target} "$ORIGIN/${suite_bin_to_lib}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_dependencies(suite_installed ${target})
    set_property(TARGET ${target} PROPERTY SUITE_PROGRAM ON)
  endforeach()
endfunction()

# suite_install_examples(folder file...): example scripts of a host (files of the source tree), into
# the examples' folder/ beside the example programs' sources, for a user who has only the install.
function(suite_install_examples folder)
  install(FILES ${ARGN} DESTINATION ${SUITE_EXAMPLES_DIR}/${folder})
endfunction()

# suite_test_library(target...): a shared library that only tests load; never installed.
function(suite_test_library)
  set_property(TARGET ${ARGN} PROPERTY SUITE_TEST_ONLY ON)
endfunction()

function(suite_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    suite_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level CMakeLists.txt: every shared library that is not a test's
# own is installed and exports only what its version script names; then the package file.
function(suite_finish_install)
  suite_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(faults "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      continue()
    endif()
    # A test's own library: marked, or built from a tests/ folder.
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(test_only ${target} SUITE_TEST_ONLY)
    list(FILTER sources INCLUDE REGEX "(^|/)tests/")
    if(test_only OR sources OR source_dir MATCHES "/tests$")
      continue()
    endif()
    get_target_property(installed ${target} SUITE_INSTALLED)
    get_target_property(exports ${target} SUITE_EXPORTS)
    if(NOT installed)
      string(APPEND faults "\n  ${target}: not installed (suite_install_library or suite_install_plugin)")
    endif()
    if(NOT exports)
      string(APPEND faults "\n  ${target}: no version script (EXPORTS mapfile or suite_exports)")
    endif()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Shared libraries of the suite must be installed and export their entry points only:${faults}")
  endif()

  # bin/ holds what is installed there and the test programs: a helper that tests start (a peer
  # process, a probe, a generator of the build) lives beside the tests or the build step that
  # use it, where nobody takes it for a program of the suite.
  set(helpers "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(program ${target} SUITE_PROGRAM)
    get_target_property(test ${target} SUITE_TEST_PROGRAM)
    get_target_property(placed ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(type STREQUAL "EXECUTABLE" AND NOT program AND NOT test AND placed STREQUAL "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
      get_target_property(folder ${target} BINARY_DIR)
      set_property(TARGET ${target} PROPERTY RUNTIME_OUTPUT_DIRECTORY ${folder})
      string(APPEND helpers "$<TARGET_FILE:${target}>\n")
    endif()
  endforeach()
  # For the programs' test, which finds none of them in bin/.
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tests/helpers.txt CONTENT "${helpers}")

  # Each installed header with the pkg-config file (- for none) and the imported target of the
  # library that installs it (headers for a plug-in's), a line each, for the install test.
  get_property(libraries GLOBAL PROPERTY SUITE_PACKAGE_TARGETS)
  set(owners "")
  foreach(target ${targets})
    get_target_property(headers ${target} SUITE_HEADERS)
    if(NOT headers)
      continue()
    endif()
    get_target_property(pc ${target} SUITE_PKGCONFIG)
    if(NOT pc)
      set(pc -)
    endif()
    set(imported headers)
    if(target IN_LIST libraries)
      set(imported ${target})
    endif()
    foreach(header ${headers})
      string(APPEND owners "${header} ${pc} ${imported}\n")
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/package/headers.txt "${owners}")

  set(body "")
  foreach(target ${libraries})
    string(APPEND body "if(NOT TARGET CorvaneSuite::${target})\n"
      "  add_library(CorvaneSuite::${target} SHARED IMPORTED)\n"
      "  set_target_properties(CorvaneSuite::${target} PROPERTIES\n"
      "    IMPORTED_LOCATION \"\${_corvane_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>\"\n"
      "    IMPORTED_SONAME \"$<TARGET_FILE_NAME:${target}>\"\n"
      "    INTERFACE_INCLUDE_DIRECTORIES \"\${_corvane_prefix}/${CMAKE_INSTALL_INCLUDEDIR}\"\n"
      "    INTERFACE_COMPILE_FEATURES cxx_std_${CMAKE_CXX_STANDARD})\n"
      "endif()\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/CorvaneSuiteConfig.cmake CONTENT
"# The installed suite's libraries as imported targets, found relative to this file.
get_filename_component(_corvane_prefix \"\${CMAKE_CURRENT_LIST_DIR}/${suite_package_to_prefix}\" ABSOLUTE)
if(NOT TARGET CorvaneSuite::headers)
  add_library(CorvaneSuite::headers INTERFACE IMPORTED)
  set_target_properties(CorvaneSuite::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"\${_corvane_prefix}/${CMAKE_INSTALL_INCLUDEDIR}\"
    INTERFACE_COMPILE_FEATURES cxx_std_${CMAKE_CXX_STANDARD})
endif()
${body}set(CorvaneSuite_LIBRARY_DIR \"\${_corvane_prefix}/${CMAKE_INSTALL_LIBDIR}\")
set(CorvaneSuite_PROGRAM_DIR \"\${_corvane_prefix}/${CMAKE_INSTALL_BINDIR}\")
unset(_corvane_prefix)
")
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/CorvaneSuiteConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/CorvaneSuiteConfig.cmake ${CMAKE_BINARY_DIR}/package/CorvaneSuiteConfigVersion.cmake
    DESTINATION ${SUITE_PACKAGE_DIR})
endfunction()
