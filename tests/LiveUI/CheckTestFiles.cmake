# Screen tests are found by name: every test file under tests/LiveUI (the support code and the
# gallery's fixture aside) is named <Subject>Test.cpp, the subject without the QVT prefix, and every
# source file there starts with a comment line saying what it tests or holds.
# Run as: cmake -DDIR=<tests/LiveUI> -P CheckTestFiles.cmake
set(faults "")
file(GLOB_RECURSE files RELATIVE ${DIR} ${DIR}/*.cpp)
foreach(file IN LISTS files)
  file(READ ${DIR}/${file} head LIMIT 8)
  if(NOT head MATCHES "^// ")
    list(APPEND faults "${file}: begin with a comment line saying what the file tests")
  endif()
  if(file MATCHES "^(support|Gallery)/" OR file MATCHES "TestServer\\.cpp$")
    continue()
  endif()
  get_filename_component(name ${file} NAME)
  if(NOT name MATCHES "^[A-Z][A-Za-z0-9]*Test\\.cpp$" OR name MATCHES "^QVT")
    list(APPEND faults "${file}: name a test file <Subject>Test.cpp, without the QVT prefix")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Screen test files off the rule (docs/screens.md, \"Where screen tests live\"):\n  ${text}")
endif()
message(STATUS "screen test files: each named <Subject>Test.cpp and saying what it tests")
