# The session and the typed readers and writers over its data stream.
target_sources(OxaDaqObjects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaSession.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaReaders.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaWriters.cpp
)

# These link the core's objects, not the shared library: the scripted driver is put into the
# driver registry directly, as the loader would put a plug-in's, and no plug-in is loaded.
foreach(test session_test session_transfer_test)
  suite_add_test(${test} LABEL framework_core
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${test}.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/objects_test_driver.cpp
    LIBS OxaDaqObjects)
  target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endforeach()
