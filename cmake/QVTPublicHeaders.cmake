# The installed header set is exactly what the public header reaches through its quoted includes, so
# making a class public is one include line in src/QVTLiveUI.h and nothing here.
#
# qvt_public_headers(<out_headers> <out_outside> <src dir> <root header relative to src dir>)
#   out_headers: the headers reached, relative to the src dir, the root first.
#   out_outside: "<header>: <include>" for each angle-bracket include that is not a standard C++ header
#                (Boost, WebKit, GTK, ...); a host would need those packages' headers to compile ours.
# Usable from a project, a script (cmake -P) and install code, which runs under old policies.
cmake_policy(VERSION 3.25)
function(qvt_public_headers out_headers out_outside src root)
  set(done "")
  set(outside "")
  set(todo ${root})
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST done)
      continue()
    endif()
    if(NOT EXISTS ${src}/${header})
      message(FATAL_ERROR "public header ${header} not found under ${src}")
    endif()
    list(APPEND done ${header})
    file(STRINGS ${src}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    get_filename_component(here ${header} DIRECTORY)
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        # As the compiler looks: beside the including file first, then from the src dir.
        set(name ${CMAKE_MATCH_1})
        if(here AND EXISTS ${src}/${here}/${name})
          cmake_path(SET found NORMALIZE "${here}/${name}")
        elseif(EXISTS ${src}/${name})
          cmake_path(SET found NORMALIZE "${name}")
        else()
          message(FATAL_ERROR "${header} includes \"${name}\", which is not under ${src}")
        endif()
        list(APPEND todo ${found})
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        # Standard C++ headers have neither a folder nor a suffix (<string>, <cstdint>).
        set(name ${CMAKE_MATCH_1})
        if(name MATCHES "[/.]")
          list(APPEND outside "${header}: <${name}>")
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out_headers} ${done} PARENT_SCOPE)
  set(${out_outside} ${outside} PARENT_SCOPE)
endfunction()
