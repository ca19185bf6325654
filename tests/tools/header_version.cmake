# The version macros of camfx.h are the project's version.
# -DHEADER=... -DVERSION=MAJOR.MINOR.PATCH
file(READ ${HEADER} text)
string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
foreach(pair "MAJOR ${major}" "MINOR ${minor}" "PATCH ${patch}" "STRING \"${VERSION}\"")
  string(REPLACE " " ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  string(REGEX MATCH "#define CAMFX_VERSION_${name} ([^\n]*)" found "${text}")
  if(NOT CMAKE_MATCH_1 STREQUAL value)
    message(FATAL_ERROR "CAMFX_VERSION_${name} is '${CMAKE_MATCH_1}', the project version "
                        "says '${value}': change include/camfx/camfx.h with project(VERSION)")
  endif()
endforeach()
