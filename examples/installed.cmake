# The suite's examples built against an installed suite:
#   cmake -S <prefix>/share/corvane-suite/examples -B build -DCMAKE_PREFIX_PATH=<prefix>
#   cmake --build build && build/acquire
cmake_minimum_required(VERSION 3.25)
project(corvane_suite_examples LANGUAGES C CXX)

# Its targets ask for the C++ standard their headers need (C++20). The package's version is the
# framework library's (1.0.8.3); any 1.0 serves these programs.
find_package(CorvaneSuite 1.0 REQUIRED)
# The programs find the suite's libraries, and those they load by name, in its library folder.
set(CMAKE_BUILD_RPATH ${CorvaneSuite_LIBRARY_DIR})
# cmake --install replaces the build run path with this one: without it an installed program
# would not find them.
set(CMAKE_INSTALL_RPATH ${CorvaneSuite_LIBRARY_DIR})
add_link_options(-Wl,--disable-new-dtags)

add_executable(list_boards list_boards/main.cpp)
target_link_libraries(list_boards PRIVATE CorvaneSuite::cv_lib)

add_executable(acquire acquire/main.cpp)
target_link_libraries(acquire PRIVATE CorvaneSuite::OxaDaq)

add_executable(flat_acquire flat_acquire/main.c)
target_link_libraries(flat_acquire PRIVATE CorvaneSuite::OxaDaq)

add_executable(lv_capabilities lv_capabilities/main.c)
target_link_libraries(lv_capabilities PRIVATE CorvaneSuite::headers ${CMAKE_DL_LIBS})

add_executable(lv_measure lv_measure/main.cpp)
target_link_libraries(lv_measure PRIVATE CorvaneSuite::cv_lvrt ${CMAKE_DL_LIBS})

add_executable(lv_streams lv_streams/main.cpp)
target_link_libraries(lv_streams PRIVATE CorvaneSuite::cv_lvrt ${CMAKE_DL_LIBS})

add_executable(toolbox_info toolbox_info/main.cpp)
target_link_libraries(toolbox_info PRIVATE CorvaneSuite::platform_toolbox CorvaneSuite::platform_com ${CMAKE_DL_LIBS})

add_executable(toolbox_boards toolbox_boards/main.cpp)
target_link_libraries(toolbox_boards PRIVATE CorvaneSuite::platform_toolbox CorvaneSuite::platform_com ${CMAKE_DL_LIBS})

add_executable(toolbox_outputs toolbox_outputs/main.cpp)
target_link_libraries(toolbox_outputs PRIVATE CorvaneSuite::platform_toolbox CorvaneSuite::platform_com ${CMAKE_DL_LIBS})

add_executable(ax_session ax_session/main.cpp)
target_link_libraries(ax_session PRIVATE CorvaneSuite::platform_com ${CMAKE_DL_LIBS})
