# The object model and the plug-in contract of the core: driver interfaces, devices, channels,
# timing, triggers, the data stream and the session record.
target_sources(OxaDaqObjects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaDaqDriver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaDevice.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaChannels.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaTiming.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaDataStream.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OxaSessionImpl.cpp
)

# A scripted driver of our own, for tests only (never shipped).
add_library(objects_test_driver STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/objects_test_driver.cpp)
target_link_libraries(objects_test_driver PUBLIC OxaDaq)
suite_target_defaults(objects_test_driver)

# Built and loaded as a plug-in is: its own view of the shared records is checked against the core's.
add_library(objects_layout_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/objects_layout_plugin.cpp)
target_link_libraries(objects_layout_plugin PRIVATE objects_test_driver OxaDaq)
suite_target_defaults(objects_layout_plugin)

target_sources(oxadaq_core_exports_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/objects_settings_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/objects_stream_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/objects_layout_test.cpp)
target_link_libraries(oxadaq_core_exports_tests PRIVATE objects_test_driver)
target_compile_definitions(oxadaq_core_exports_tests PRIVATE OBJECTS_LAYOUT_PLUGIN="$<TARGET_FILE:objects_layout_plugin>")
add_dependencies(oxadaq_core_exports_tests objects_layout_plugin)
