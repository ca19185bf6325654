# Whether the camfx command-line tool can be built in this configuration;
# included by the tool's own list and by its tests. Sets CAMFX_CLI_ENABLED.
include_guard(GLOBAL)

option(CAMFX_CLI_READY "Build the camfx program and its end-to-end tests" OFF)

set(CAMFX_CLI_ENABLED OFF)
if(NOT CAMFX_BUILD_TOOLS)
  return()
endif()
if(CAMFX_M32)
  # The photo libraries are installed for the native ABI only.
  message(STATUS "camfx tool: not built for -m32 (needs 32-bit libpng and libjpeg)")
  return()
endif()
find_package(PNG QUIET)
find_package(JPEG QUIET)
if(NOT PNG_FOUND OR NOT JPEG_FOUND)
  message(STATUS "camfx tool: not built (libpng-dev and libjpeg-dev are needed)")
  return()
endif()
set(CAMFX_CLI_ENABLED ON)
