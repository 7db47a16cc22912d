# The session and the typed readers and writers over its data stream.
target_sources(OxaDaqObjects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaSession.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaReaders.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaWriters.cpp
)

# These link the core's objects, not the shared library: the scripted driver is put into the
# driver registry directly, as the loader would put a plug-in's, and no plug-in is loaded.
target_sources(oxadaq_core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/session_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/session_transfer_test.cpp)

# The same sessions against the scripted driver loaded as a plug-in, from a folder of its own: the
# client program links the shared library, which loads the plug-in before main, so the test starts
# it once per scenario with the folder in its registry.
set(SESSION_PLUGIN_DIR ${CMAKE_BINARY_DIR}/test-plugins/session)
add_library(session_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/session_plugin.cpp)
target_link_libraries(session_plugin PRIVATE objects_test_driver OxaDaq)
set_target_properties(session_plugin PROPERTIES PREFIX "" OUTPUT_NAME "objtest" SUFFIX ".cvd"
  LIBRARY_OUTPUT_DIRECTORY ${SESSION_PLUGIN_DIR})
suite_target_defaults(session_plugin)

add_executable(session_plugin_client ${CMAKE_CURRENT_SOURCE_DIR}/tests/session_plugin_client.cpp)
target_link_libraries(session_plugin_client PRIVATE objects_test_driver OxaDaq GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
target_include_directories(session_plugin_client PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)  # for session_fixture.h
target_compile_definitions(session_plugin_client PRIVATE SESSION_PLUGIN_FILE="$<TARGET_FILE:session_plugin>")
suite_target_defaults(session_plugin_client)

suite_add_test(session_plugin_test LABEL framework_core
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/session_plugin_test.cpp
  LIBS platform_registry)
target_include_directories(session_plugin_test PRIVATE ${CMAKE_SOURCE_DIR}/framework/plugins/common/tests)
target_compile_definitions(session_plugin_test PRIVATE
  SESSION_PLUGIN_CLIENT="$<TARGET_FILE:session_plugin_client>"
  SESSION_PLUGIN_DIR="${SESSION_PLUGIN_DIR}")
add_dependencies(session_plugin_test session_plugin_client session_plugin)

# The stream's relay of asynchronous scaled transfers against plug-ins that complete inside their call.
target_sources(oxadaq_core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/stream_relay_test.cpp)
