# Whether the camfx command-line tool can be built in this configuration;
# included by the tool's own list and by its tests (each directory gets its
# own CAMFX_CLI_ENABLED). Reasons for leaving the tool out are reported once.

function(camfx_cli_report text)
  get_property(reported GLOBAL PROPERTY CAMFX_CLI_REPORTED)
  if(NOT reported)
    message(STATUS "${text}")
    set_property(GLOBAL PROPERTY CAMFX_CLI_REPORTED ON)
  endif()
endfunction()

set(CAMFX_CLI_ENABLED OFF)
if(NOT CAMFX_BUILD_TOOLS)
  return()
endif()
if(CAMFX_M32)
  # The photo libraries are installed for the native ABI only.
  camfx_cli_report("camfx tool: not built for -m32 (needs 32-bit libpng and libjpeg)")
  return()
endif()
find_package(PNG QUIET)
find_package(JPEG QUIET)
if(NOT PNG_FOUND OR NOT JPEG_FOUND)
  camfx_cli_report("camfx tool: not built (libpng-dev and libjpeg-dev are needed)")
  return()
endif()
set(CAMFX_CLI_ENABLED ON)
