# What `cmake --install` puts in place: the libraries and the plug-ins in one folder (the core
# loads the plug-ins of its own folder when no plug-in folder is configured), the programs, the
# public headers, the example sources and pkg-config files. Every library, plug-in and program
# finds its neighbours relative to itself ($ORIGIN), so an installed tree (or a build tree) works
# wherever it is put and never looks into a folder that another user could create.
include(GNUInstallDirs)

set(suite_libraries cv_lvrt cv_lib corvane32 OxaDaq)
set(suite_plugins OxaSimuDriver OxaCorvaneDriver)
set(suite_programs acquire list_boards)

file(RELATIVE_PATH suite_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
# Built with these very paths (the build tree has the same bin/ and lib/): an install then
# rewrites nothing, and CMake pads no run path with an empty entry, which would mean the
# current directory.
set_target_properties(${suite_libraries} ${suite_plugins} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(${suite_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${suite_bin_to_lib}" BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS ${suite_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${suite_plugins} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${suite_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY
    ${CMAKE_SOURCE_DIR}/board_api/include/
    ${CMAKE_SOURCE_DIR}/platform/boards/include/
    ${CMAKE_SOURCE_DIR}/platform/win/include/
    ${CMAKE_SOURCE_DIR}/framework/core/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane-suite/examples
  FILES_MATCHING PATTERN "*.cpp")

# pkg-config files relative to their own place (${pcfiledir}), like the run paths.
file(RELATIVE_PATH suite_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
foreach(pc oxadaq cv_lib corvane32)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/${pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
