# Shared build rules of the suite's targets.

# mold where ./dev setup installed it: most of a fresh build's links are test programs.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold SUITE_HAS_MOLD)
if(SUITE_HAS_MOLD)
  add_link_options(-fuse-ld=mold)
  # Each segment from a page of its own under ThreadSanitizer: mold put a program's two bytes of
  # thread-locals at a page's last byte and its read-only-after-relocation range from there, which
  # the loader could not protect ("cannot apply additional memory protection after relocation").
  if(SUITE_TSAN)
    add_link_options(-Wl,-z,separate-loadable-segments)
  endif()
endif()

# Every library and program compiles its sources together, one object each (a test program does so
# in batches of SUITE_TEST_UNITY_BATCH, below): the standard headers were parsed and their templates
# made again for every source, most of a fresh build's time. Names of a file's own (anonymous
# namespace, static) are then shared with its neighbours: each names its own apart.
set(CMAKE_UNITY_BUILD ON CACHE BOOL "Compile each library's and program's sources together")
set(CMAKE_UNITY_BUILD_BATCH_SIZE 0 CACHE STRING "Sources a library or program compiles together (0: all of them)")

# Sanitizer reports need file and line only: line tables (-g1) compile and link much faster than
# full debug information.
if(SUITE_SANITIZE OR SUITE_TSAN)
  add_compile_options(-g1)
endif()

# The leak checker's suppressions (.lsan/suppressions.txt) and options, built into every program of
# the sanitizer build: a program a user starts from the tree, or a test starts, finds them without
# LSAN_OPTIONS. The program must carry them itself, as the run time looks them up before any library
# beside it. C, and no instrumentation, so that any program takes it, a plain C one too.
function(suite_sanitizer_defaults)
  set(list ${CMAKE_SOURCE_DIR}/.lsan/suppressions.txt)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} entries REGEX "^[^#]")
  set(literal "")
  foreach(entry ${entries})
    string(REPLACE "\\" "\\\\" entry "${entry}")
    string(REPLACE "\"" "\\\"" entry "${entry}")
    string(APPEND literal "  \"${entry}\\n\"\n")
  endforeach()
  set(generated ${CMAKE_BINARY_DIR}/sanitizer_defaults)
  file(CONFIGURE OUTPUT ${generated}/lsan_suppressions.inc @ONLY
    CONTENT "static const char suite_lsan_suppressions[] =\n${literal}  \"\";\n")
  add_library(suite_sanitizer_defaults OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sanitizer_defaults.c)
  target_include_directories(suite_sanitizer_defaults PRIVATE ${generated})
  target_compile_options(suite_sanitizer_defaults PRIVATE -fno-sanitize=all -Wall -Wextra -Werror)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL suite_for_each_target ${CMAKE_SOURCE_DIR} suite_link_sanitizer_defaults)
endfunction()

# `fn` called with each target of `folder` and of the folders below it; run deferred, once every
# folder is read.
function(suite_for_each_target folder fn)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    cmake_language(CALL ${fn} ${target})
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(below ${folders})
    suite_for_each_target(${below} ${fn})
  endforeach()
endfunction()

# The defaults into each program.
function(suite_link_sanitizer_defaults target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:suite_sanitizer_defaults>)
  endif()
endfunction()

# GCC's "undefined" leaves out float-cast-overflow, which the clang fuzz build reports: name it, so a
# (int)1e31 ends the run here too.
if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  suite_sanitizer_defaults()
endif()

# Fuzzing: every library is built with coverage for libFuzzer; the targets link its main.
# Undefined behaviour ends the run as in the sanitizer build: a report that the run outlived
# left no finding file behind, so a clean-looking run could hide it.
if(SUITE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer.
if(SUITE_TSAN)
  if(SUITE_SANITIZE)
    message(FATAL_ERROR "SUITE_TSAN and SUITE_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings are errors on our own code (not on what CMake or packages bring in).
function(suite_target_defaults target)
  set_property(TARGET ${target} PROPERTY SUITE_DEFAULTS ON)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 reports std::string concatenation as overlapping memcpy at -O2 and above (a known
  # false positive of that release).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  # GCC marks inline variables of the standard headers as unique global symbols, and a library
  # that carries one is never unloaded. Whether a library stays loaded is decided on purpose
  # (suite_resident), not by which headers it happens to use.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
  endif()
endfunction()

# A shared library that stays in the process once loaded (dlclose leaves it in place): it runs
# threads of its own, or hands out what outlives the caller's handle on it. It calls its own
# functions: bound to a copy of a standard template in a library loaded beside it, it would keep
# that library from ever being unloaded.
function(suite_resident target)
  target_link_options(${target} PRIVATE -Wl,-z,nodelete -Wl,-Bsymbolic-functions)
endfunction()

# The windows of a library that hosts load: a shared library beside it that it loads where windows
# can be shown, holding OBJECTS (a static library of the windows, made position independent here)
# and SOURCES (its entry points, exported as EXPORTS lists). Qt comes with it and cannot be unloaded
# cleanly, so it stays once loaded; building OWNER builds it too.
function(suite_window_layer target)
  cmake_parse_arguments(W "" "OWNER;OBJECTS;EXPORTS" "SOURCES" ${ARGN})
  set_target_properties(${W_OBJECTS} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  suite_target_defaults(${W_OBJECTS})
  add_library(${target} SHARED ${W_SOURCES})
  target_link_libraries(${target} PRIVATE ${W_OBJECTS} platform_vcl_qt)
  suite_target_defaults(${target})
  suite_resident(${target})
  suite_install_plugin(${target} EXPORTS ${W_EXPORTS})
  add_dependencies(${W_OWNER} ${target})
endfunction()

# A shared library that carries the same export names as another of ours: bind its own calls
# to its own functions, so that a process holding both never mixes them up.
function(suite_symbolic target)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()

set(SUITE_TEST_UNITY_BATCH 0 CACHE STRING "Sources a test program compiles together (0: all of them)")

# A hung test fails by name, long before CI's own limit: every entry of a folder that names no
# TIMEOUT of its own, before or after it is added, gets this one, which a loaded two-core machine
# meets with room.
set(SUITE_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may run where it names no TIMEOUT of its own")

# Schedules, once per folder, the default time-out for its entries, judged when the folder is done.
function(suite_time_tests)
  get_directory_property(suite_timed SUITE_TESTS_TIMED)
  if(NOT suite_timed)
    set_directory_properties(PROPERTIES SUITE_TESTS_TIMED ON)
    cmake_language(DEFER CALL suite_default_timeouts)
  endif()
endfunction()

function(suite_default_timeouts)
  get_directory_property(tests TESTS)
  foreach(test ${tests})
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${SUITE_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()

# What a test program run outside CTest does without TEST_SCRATCH_DIR: folders of its own.
add_library(suite_test_scratch OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tests/support/scratch_environment.cpp)
suite_target_defaults(suite_test_scratch)
# With it, every test program finds the shared helpers of tests/support (waits, fixtures).
target_include_directories(suite_test_scratch INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../tests/support)

# GoogleTest's and GoogleMock's headers, compiled once for all test programs: parsing them was
# two thirds of a small test program's compile. A precompiled header serves only compiles with the
# same code model, and test programs that link Qt are position-independent code (Qt asks for it):
# so every test program is, as this holder is; in an executable that costs nothing worth weighing.
# Only in builds that do not optimise (the sanitizer builds, which tests run most): optimised from
# the header, GCC 12 reports string code inlined into tests as overflowing its buffers
# (-Warray-bounds, -Wstringop-overflow), false positives that the same compile without it does not.
set(SUITE_STANDARD_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio>
  <cstdlib> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <span> <sstream> <string>
  <string_view> <thread> <vector>)
set(SUITE_TEST_HEADERS_PRECOMPILED OFF)
if(NOT CMAKE_BUILD_TYPE MATCHES "Rel")
  set(SUITE_TEST_HEADERS_PRECOMPILED ON)
  add_library(suite_test_headers OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tests/support/test_headers.cpp)
  suite_target_defaults(suite_test_headers)
  target_link_libraries(suite_test_headers PRIVATE GTest::gtest GTest::gmock)
  target_compile_options(suite_test_headers PRIVATE -fPIC)
  target_precompile_headers(suite_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${SUITE_STANDARD_HEADERS})
endif()

# The standard headers, compiled once for the libraries and programs as well, on the same terms as
# the test programs' (position-independent code, builds that do not optimise), with GCC. A target
# takes it where its own compile options are the holder's and it has no C source; the rest parse
# the headers themselves.
if(SUITE_TEST_HEADERS_PRECOMPILED AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_library(suite_standard_headers OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tests/support/test_headers.cpp)
  suite_target_defaults(suite_standard_headers)
  get_target_property(suite_standard_options suite_standard_headers COMPILE_OPTIONS)
  target_compile_options(suite_standard_headers PRIVATE -fPIC)
  target_precompile_headers(suite_standard_headers PRIVATE ${SUITE_STANDARD_HEADERS})
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL suite_for_each_target ${CMAKE_SOURCE_DIR}
                 suite_precompile_standard_headers)
endif()

function(suite_precompile_standard_headers target)
  get_target_property(type ${target} TYPE)
  get_target_property(defaults ${target} SUITE_DEFAULTS)
  get_target_property(test ${target} SUITE_TEST_PROGRAM)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(type MATCHES "LIBRARY|EXECUTABLE" AND NOT type STREQUAL "INTERFACE_LIBRARY" AND defaults AND NOT test AND NOT own
     AND NOT reused AND NOT sources AND "${options}" STREQUAL "${suite_standard_options}"
     AND NOT target STREQUAL "suite_standard_headers")
    target_compile_options(${target} PRIVATE -fPIC)
    target_precompile_headers(${target} REUSE_FROM suite_standard_headers)
  endif()
endfunction()

# One CTest entry per test program, labelled by module, each with its own state, registry and
# runtime folders so that tests never touch the user's; nor the user's display (windows are
# tested offscreen, by tests that ask for it).
function(suite_add_test name)
  cmake_parse_arguments(T "" "LABEL;COST" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  suite_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} suite_test_scratch GTest::gtest GTest::gmock GTest::gtest_main)
  # Parsing GoogleTest again for every test source was over half of a fresh build: a test program
  # compiles its sources together, in batches of SUITE_TEST_UNITY_BATCH. One object of all costs
  # less than two halves (lv_library_tests: 33 s of processor time, where its halves took 23 and
  # 20), and a two-core build has other steps to run beside the largest.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SUITE_TEST_UNITY_BATCH})
  # GCC takes an included source for a header, where a fixture of an anonymous namespace under a
  # test outside it would be a fault.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  # The shared header is C++ only: a program with C sources of its own parses GoogleTest itself.
  set(c_sources ${T_SOURCES})
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  if(SUITE_TEST_HEADERS_PRECOMPILED AND NOT c_sources)
    target_compile_options(${name} PRIVATE -fPIC)
    target_precompile_headers(${name} REUSE_FROM suite_test_headers)
  endif()
  set_property(TARGET ${name} PROPERTY SUITE_TEST_PROGRAM ON)
  # ARGS: what the entry passes (a filter where other entries run the program's other cases); the
  # program run by hand runs them all.
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}")
  # A fresh tree has no timings of its own: a program that runs for over a minute on a loaded
  # machine names its seconds (COST), so that CTest starts it among the first, not last and alone.
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
  suite_isolate_test(${name})
endfunction()

# suite_test_setup(test setup COMMAND program args...): the entry `setup` prepares the folders of
# `test` before it runs (a CTest fixture); "@TEST_SCRATCH_DIR@" in the arguments stands for the
# test's folder. The test's program run by hand prepares the folder it makes for itself the same
# way, from "<program>.setup" beside it (one argument a line).
function(suite_test_setup test setup)
  cmake_parse_arguments(S "" "" "COMMAND" ${ARGN})
  string(REPLACE "@TEST_SCRATCH_DIR@" "${CMAKE_BINARY_DIR}/test-scratch/${test}" command "${S_COMMAND}")
  add_test(NAME ${setup} COMMAND ${command})
  suite_isolate_test(${setup})
  set_tests_properties(${setup} PROPERTIES FIXTURES_SETUP ${setup})
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${setup})
  if(TARGET ${test})
    suite_setup_by_hand(${test} ${S_COMMAND})
  endif()
endfunction()

# suite_setup_by_hand(target program args...): what the test program `target`, run by hand, runs
# first in the folder it makes for itself ("@TEST_SCRATCH_DIR@" in the arguments).
function(suite_setup_by_hand target program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  list(JOIN ARGN "\n" arguments)
  file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.setup" CONTENT "${program}\n${arguments}\n")
endfunction()

# The caller's variables that would change what a test does: the display (a dialog that opens
# offscreen waits for ever where the test expects none), the boards, the trace, the libraries
# a user may point elsewhere. A test starts without them unless it names one itself; folders are
# set to the test's own below.
set(SUITE_CALLER_VARIABLES QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY CORVANE_BOARDS OXADAQ_TRACE OXA_NTVNLIB CVROOT)

# A test's own state, registry, runtime and temporary folders (GoogleTest's TempDir would be /tmp/,
# one for every run side by side), no display and nothing else of the caller's above. Judged once
# the test's folder is done, so that whatever ENVIRONMENT the test sets itself, before or after
# this call, names what it needs and wins.
function(suite_isolate_test name)
  suite_time_tests()
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  file(MAKE_DIRECTORY ${scratch}/state ${scratch}/registry ${scratch}/run ${scratch}/tmp)
  # Closed to others whatever the umask: the suite refuses state, registry and runtime folders
  # that other users could write to.
  file(CHMOD ${scratch}/state ${scratch}/registry ${scratch}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL suite_isolate_environment [[${name}]] [[${scratch}]])")
endfunction()

function(suite_isolate_environment name scratch)
  get_test_property(${name} ENVIRONMENT named)
  if(NOT named)
    set(named "")
  endif()
  set(changes "")
  set(folder_variables "")
  foreach(folder CORVANE_STATE_DIR:/state CORVANE_REGISTRY_DIR:/registry OXADAQ_RUNTIME_DIR:/run XDG_RUNTIME_DIR:/run
                 XDG_STATE_HOME:/xdg-state XDG_CONFIG_HOME:/config TEST_SCRATCH_DIR: TEST_TMPDIR:/tmp/)
    string(REGEX REPLACE ":.*" "" variable "${folder}")
    string(REGEX REPLACE "^[^:]*:" "" below "${folder}")
    list(APPEND folder_variables ${variable})
    if(NOT "${named}" MATCHES "(^|;)${variable}=")
      list(APPEND changes "${variable}=set:${scratch}${below}")
    endif()
  endforeach()
  # The same for a run by hand, outside CTest, but for the folders, which it makes of its own: the
  # program reads this file beside it ("NAME" cleared, "NAME=value" set).
  set(by_hand "")
  foreach(variable ${SUITE_CALLER_VARIABLES})
    if(NOT "${named}" MATCHES "(^|;)${variable}=")
      list(APPEND changes "${variable}=unset:")
      string(APPEND by_hand "${variable}\n")
    endif()
  endforeach()
  foreach(item ${named})
    string(REGEX REPLACE "=.*" "" variable "${item}")
    if(NOT variable IN_LIST folder_variables)
      string(APPEND by_hand "${item}\n")
    endif()
  endforeach()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${changes})
  if(TARGET ${name})
    file(GENERATE OUTPUT "$<TARGET_FILE:${name}>.environment" CONTENT "${by_hand}")
  endif()
endfunction()
