# The flat function interface (C linkage) over the object model, with the attribute interface and
# the LabVIEW run-time hooks it uses.
target_sources(OxaDaqObjects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaLabVIEW.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaFlatSession.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaFlatProperties.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaFlatDevice.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaFlatLibrary.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaFlatAttributes.cpp
)
target_link_libraries(OxaDaqObjects PUBLIC labview_runtime ${CMAKE_DL_LIBS})

# ---- tests

target_sources(oxadaq_core_exports_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/flat_exports_test.cpp)
target_compile_definitions(oxadaq_core_exports_tests PRIVATE OXADAQ_LIBRARY_FILE="$<TARGET_FILE:OxaDaq>")

# Over the core's objects with the scripted driver put into the registry; no run time is bound.
target_sources(oxadaq_core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/flat_interface_test.cpp)

# Host programs that export the stand-in run time's entry points, all four or three of them.
foreach(variant full partial)
  set(standin labview_standin)
  if(variant STREQUAL "partial")
    set(standin labview_standin_partial)
  endif()
  suite_add_test(flat_labview_${variant}_test LABEL framework_core
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/flat_labview_test.cpp
    LIBS OxaDaq ${standin})
  set_target_properties(flat_labview_${variant}_test PROPERTIES ENABLE_EXPORTS ON)
endforeach()
target_compile_definitions(flat_labview_partial_test PRIVATE FLAT_LABVIEW_PARTIAL)
# And one that carries the run time in its library and exports only LVRTTable itself.
suite_add_test(flat_labview_library_test LABEL framework_core
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/flat_labview_test.cpp
  LIBS OxaDaq labview_standin_library)
set_target_properties(flat_labview_library_test PROPERTIES ENABLE_EXPORTS ON)
target_compile_definitions(flat_labview_library_test PRIVATE FLAT_LABVIEW_RUNTIME_LIBRARY)

# A C program drives a whole acquisition through the flat functions against the session plug-in.
add_executable(flat_c_client ${CMAKE_CURRENT_SOURCE_DIR}/tests/flat_c_client.c)
target_link_libraries(flat_c_client PRIVATE OxaDaq)
# Linked by the C++ driver: the core is C++, and a sanitized build needs the C++ half of the runtime.
set_target_properties(flat_c_client PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON LINKER_LANGUAGE CXX)
target_compile_options(flat_c_client PRIVATE -Wall -Wextra -Werror -pedantic)

suite_add_test(flat_c_client_test LABEL framework_core
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/flat_c_client_test.cpp
  LIBS platform_registry)
target_include_directories(flat_c_client_test PRIVATE ${CMAKE_SOURCE_DIR}/framework/plugins/common/tests)
target_compile_definitions(flat_c_client_test PRIVATE
  FLAT_C_CLIENT="$<TARGET_FILE:flat_c_client>"
  SESSION_PLUGIN_DIR="${SESSION_PLUGIN_DIR}")
add_dependencies(flat_c_client_test flat_c_client session_plugin)
