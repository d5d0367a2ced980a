# One static library per module folder; the umbrella shared library QVTLiveUI takes them all.
# Sources are collected from the folder, so adding a file needs no CMake edit.
set_property(GLOBAL PROPERTY QVT_MODULES "")

# qvt_module(<target> <folder relative to src/> [DEPS <targets…>])
function(qvt_module target folder)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${M_DEPS})
    set_property(GLOBAL APPEND PROPERTY QVT_MODULES ${target})
  else()
    # Header-only or not yet written: still a target others can link.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
endfunction()

# qvt_tests(<name> <folder relative to tests/> [DEPS <targets…>])
# One GoogleTest program per folder; every test case becomes its own CTest test.
function(qvt_tests name folder)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} qvt_test_support GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QVT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QVT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# qvt_bench(<name> <source…> [DEPS <targets…>])
function(qvt_bench name)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE QVT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
