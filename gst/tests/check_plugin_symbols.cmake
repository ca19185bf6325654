# Fails unless the plugin's dynamic symbol table defines GStreamer's entry
# gst_plugin_camfx_get_desc (and gst_plugin_camfx_register, which
# GStreamer's plugin macro adds) and none of the library's exports (EXPORTS, one
# a line) nor any other camfx name.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
if(NOT out MATCHES " gst_plugin_camfx_get_desc\n")
  message(FATAL_ERROR "the plugin does not export its descriptor:\n${out}")
endif()
file(STRINGS ${EXPORTS} exports)
foreach(name ${exports})
  if(out MATCHES " ${name}\n")
    message(FATAL_ERROR "the plugin exports camfx's ${name}:\n${out}")
  endif()
endforeach()
# GStreamer's plugin macro defines both.
string(REGEX REPLACE "gst_plugin_camfx_(get_desc|register)" "" rest "${out}")
if(rest MATCHES "[Cc]amfx")
  message(FATAL_ERROR "the plugin exports camfx names besides its descriptor:\n${out}")
endif()
