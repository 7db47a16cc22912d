# Every shipped library as a host meets it: loaded by name into a program that links none of
# them, then the process ends, or the library is unloaded, or unloaded and loaded again; and a
# process that ends while acquisitions run.

add_executable(library_host ${CMAKE_CURRENT_SOURCE_DIR}/tests/library_host.cpp)
target_include_directories(library_host PRIVATE $<TARGET_PROPERTY:OxaDaq,INTERFACE_INCLUDE_DIRECTORIES>
  ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(library_host PRIVATE ${CMAKE_DL_LIBS})
suite_target_defaults(library_host)

suite_add_test(library_hosting_test LABEL framework_core COST 170
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/library_hosting_test.cpp)
# Near three minutes on a loaded machine: twice the suite's default time-out.
set_tests_properties(library_hosting_test PROPERTIES TIMEOUT 600)
target_include_directories(library_hosting_test PRIVATE ${CMAKE_SOURCE_DIR}/framework/plugins/common/tests)
# A Netvane module for the host's acquisition, emulated in the test.
target_link_libraries(library_hosting_test PRIVATE ntvn_emulator)
target_compile_definitions(library_hosting_test PRIVATE
  LIBRARY_HOST="$<TARGET_FILE:library_host>"
  CORE_LIBRARY="$<TARGET_FILE:OxaDaq>"
  SIMU_PLUGIN="$<TARGET_FILE:OxaSimuDriver>"
  CORVANE_PLUGIN="$<TARGET_FILE:OxaCorvaneDriver>"
  C_FORM_LIBRARY="$<TARGET_FILE:cv_lib>"
  WINDOWS_FORM_LIBRARY="$<TARGET_FILE:corvane32>"
  DRIVER_ACCESS_LIBRARY="$<TARGET_FILE:cv_lvrt>")
add_dependencies(library_hosting_test library_host OxaDaq OxaSimuDriver OxaCorvaneDriver OxaNtvnDriver NtvnLib cv_lib corvane32
  cv_lvrt)
