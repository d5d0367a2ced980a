# Installs the built library into a scratch prefix and uses it as a host would: the installed files,
# the header set, the exported symbols, then the host example built through find_package and through
# pkg-config, and run. Nothing of the library is rebuilt.
#   cmake -DBUILD_DIR= -DSRC_DIR= -DWORK= -DLIBDIR= -DDATADIR= -DLIBRARY= -DSONAME= -DVERSION= -DCXX= -DGENERATOR=
#         -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
include(${SRC_DIR}/cmake/QVTPublicHeaders.cmake)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The library with its version and soname links, the package files.
set(lib ${prefix}/${LIBDIR})
foreach(f ${LIBRARY} ${SONAME} libQVTLiveUI.so cmake/QVTLiveUI/QVTLiveUIConfig.cmake
          cmake/QVTLiveUI/QVTLiveUIConfigVersion.cmake pkgconfig/QVTLiveUI.pc)
  if(NOT EXISTS ${lib}/${f})
    message(FATAL_ERROR "not installed: ${LIBDIR}/${f}")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/${DATADIR}/QVTLiveUI/en.lproj)
  message(FATAL_ERROR "the resources are not installed in ${DATADIR}/QVTLiveUI")
endif()
file(READ_SYMLINK ${lib}/libQVTLiveUI.so link)
if(NOT link STREQUAL SONAME)
  message(FATAL_ERROR "libQVTLiveUI.so points to ${link}, not ${SONAME}")
endif()
run("readelf" readelf -d ${lib}/${LIBRARY})
if(NOT run_output MATCHES "Library soname: \\[${SONAME}\\]")
  message(FATAL_ERROR "the installed library's soname is not ${SONAME}:\n${run_output}")
endif()

# The headers: exactly those the public header reaches, every include found among them.
set(inc ${prefix}/include/QVTLiveUI)
qvt_public_headers(reached outside ${inc} QVTLiveUI.h)
file(GLOB_RECURSE installed RELATIVE ${inc} ${inc}/*)
list(SORT reached)
list(SORT installed)
if(NOT reached STREQUAL installed)
  message(FATAL_ERROR "installed headers: ${installed}\nreached from QVTLiveUI.h: ${reached}")
endif()
if(outside)
  message(FATAL_ERROR "installed headers include what a host may not have: ${outside}")
endif()

# The public function is exported; the library's insides are not.
run("nm" nm -D --defined-only ${lib}/${LIBRARY})
if(NOT run_output MATCHES "T _ZN3qvt16QVTLiveUIVersionEv\n")
  message(FATAL_ERROR "qvt::QVTLiveUIVersion() is not exported")
endif()
# The host face: the factory, the settings and the main loop.
foreach(symbol _ZN3qvt13QVTLiveUIRoom19createWithClassInfo _ZN3qvt18QVTLiveUIConfigure _ZN3qvt17QVTLiveUIMainLoop6runFor)
  if(NOT run_output MATCHES "T ${symbol}")
    message(FATAL_ERROR "${symbol} is not exported")
  endif()
endforeach()
if(run_output MATCHES "_ZN3qvt9Backtrace9symbolise")
  message(FATAL_ERROR "internal symbols are exported (is the library still built with hidden visibility?)")
endif()

# The host example, once through each way of finding the library.
set(ENV{PKG_CONFIG_PATH} ${lib}/pkgconfig)
foreach(way cmake pkgconfig)
  if(way STREQUAL pkgconfig)
    set(options -DQVT_HOST_PKGCONFIG=ON)
  else()
    set(options -DCMAKE_PREFIX_PATH=${prefix})
  endif()
  set(host ${WORK}/host-${way})
  run("configuring the host example (${way})" ${CMAKE_COMMAND} -S ${SRC_DIR}/docs/host-example -B ${host}
      -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug ${options})
  run("building the host example (${way})" ${CMAKE_COMMAND} --build ${host})
  run("running the host example (${way})" ${host}/qvt_host_example --expect-version)
  if(NOT run_output STREQUAL "QVTLiveUI ${VERSION} (built against ${VERSION})\n")
    message(FATAL_ERROR "the host example (${way}) printed: ${run_output}")
  endif()
  message(STATUS "host example through ${way}: ${run_output}")
endforeach()
