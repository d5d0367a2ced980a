# One static library per module folder; the umbrella shared library QVTLiveUI takes them all.
# Sources are collected from the folder, so adding a file needs no CMake edit.
set_property(GLOBAL PROPERTY QVT_MODULES "")

# Build speed (docs/build.md). Test programs and library modules compile as unity batches: their
# sources share most headers and most of the code generated from them (GoogleTest, Boost, the
# standard library), so a batch of sixteen costs little more than one file. A file's file-local helpers
# must then be unique within its target; list a file that cannot be in QVT_UNITY_SKIP
# (tests/CMakeLists.txt) or QVT_UNITY_SKIP_SOURCES (src/CMakeLists.txt).
option(QVT_UNITY "Compile test programs and library modules as unity batches" ON)
set(QVT_UNITY_BATCH 16 CACHE STRING "Files per unity batch")
# Precompiled headers measured no gain here (docs/build.md): loading one costs about what parsing
# saves, since code generation dominates. Kept as an option to measure again.
option(QVT_PCH "Precompile the common system headers per target" OFF)
set(QVT_PCH_COMMON
  <algorithm> <any> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <deque> <filesystem>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <thread> <tuple> <type_traits> <unordered_map> <utility> <variant> <vector>
  <boost/json/array.hpp> <boost/json/object.hpp> <boost/json/string.hpp> <boost/json/value.hpp>)
set(QVT_PCH_TESTS ${QVT_PCH_COMMON} <fstream> <boost/json.hpp> <gtest/gtest.h> <gmock/gmock.h>)

function(qvt_precompile target)
  if(QVT_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# qvt_module(<target> <folder(s) relative to src/, ;-separated> [DEPS <targets…>])
function(qvt_module target folders)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  set(srcs "")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    qvt_precompile(${target} ${QVT_PCH_COMMON})
    if(QVT_UNITY)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QVT_UNITY_BATCH})
      # A batch includes .cpp files into one, where GCC takes a type of a file-local namespace used in
      # a class of another file for a linkage fault; in a batch it is none.
      # Clang (the fuzz build) knows no such warning and -Werror refuses the option.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
    target_link_libraries(${target} PUBLIC ${M_DEPS})
    set_property(GLOBAL APPEND PROPERTY QVT_MODULES ${target})
  else()
    # Header-only or not yet written: still a target others can link.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
endfunction()

# qvt_tests(<name> <folder(s) relative to tests/, ;-separated> [DEPS <targets…>])
# One GoogleTest program per module; every test case becomes its own CTest test.
function(qvt_tests name folders)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  set(srcs "")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} qvt_test_support qvt_leak_suppressions GTest::gmock)
  qvt_precompile(${name} ${QVT_PCH_TESTS})
  if(QVT_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QVT_UNITY_BATCH})
  endif()
  target_compile_definitions(${name} PRIVATE
    QVT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QVT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # One CTest test per suite (cmake/QVTSuiteTests.cmake), listed after each link.
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROG=$<TARGET_FILE:${name}> -DNAME=${name} -DOUT=${suites_file}
            -DPER_TEST_TIMEOUT=300 -P ${PROJECT_SOURCE_DIR}/cmake/QVTSuiteTests.cmake
    BYPRODUCTS ${suites_file} VERBATIM)
  # A program that was not built shows as a failing test, not as fewer tests.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake
    "if(EXISTS [==[${suites_file}]==])\n  include([==[${suites_file}]==])\n"
    "else()\n  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
endfunction()

# The test build compiles and links every benchmark, so one that stops building fails there and not in
# the next scripts/bench.sh; each program is then replaced by a short note (a sanitized benchmark
# measures nothing, and the 26 programs took 3 GB).
option(QVT_BENCH_BUILD_CHECK "Benchmarks are built to check that they build, then replaced by a note" OFF)

# qvt_bench(<name> <source…> [DEPS <targets…>])
function(qvt_bench name)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE QVT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(QVT_BENCH_BUILD_CHECK)
    # Touched after the copy, so the note stays newer than the program's inputs: no relink next time.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/cmake/bench-build-check.sh $<TARGET_FILE:${name}>
      COMMAND ${CMAKE_COMMAND} -E touch $<TARGET_FILE:${name}>
      VERBATIM)
  endif()
endfunction()
