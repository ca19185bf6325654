# Installs the build into a fresh prefix, then builds and runs a small C
# program against it: with find_package(camfx) (shared and static target)
# and with the flags pkg-config gives for camfx.pc.
# Inputs: BUILD_DIR, WORK_DIR, CONSUMER_DIR, C_COMPILER, CONSUMER_FLAGS, CONFIG.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})
foreach(file include/camfx/camfx.h include/camfx/platform.h lib/pkgconfig/camfx.pc lib/pkgconfig/camfx-static.pc
             lib/cmake/camfx/camfxConfig.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# CMake: the package is found in the prefix and nowhere else.
run("configure the CMake consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
string(FIND "${run_output}" "camfx package: ${prefix}/" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the consumer did not use the installed package:\n${run_output}")
endif()
run("build the CMake consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run("run the shared-library consumer" ${WORK_DIR}/consumer/consumer_shared)
run("run the static-library consumer" ${WORK_DIR}/consumer/consumer_static)

# pkg-config, as a Makefile-built C host would use it.
find_program(PKG_CONFIG_EXECUTABLE NAMES pkg-config pkgconf REQUIRED)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
    ${PKG_CONFIG_EXECUTABLE} --cflags --libs camfx)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
run("compile with pkg-config flags" ${C_COMPILER} ${extra_flags} ${CONSUMER_DIR}/main.c
    ${pc_flags} -o ${WORK_DIR}/consumer_pkgconfig)
run("run the pkg-config consumer" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib
    ${WORK_DIR}/consumer_pkgconfig)

# camfx-static.pc links the static library: the program runs without the
# shared library on the loader's path.
run("pkg-config camfx-static" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
    ${PKG_CONFIG_EXECUTABLE} --cflags --libs camfx-static)
string(STRIP "${run_output}" pc_static_flags)
separate_arguments(pc_static_flags UNIX_COMMAND "${pc_static_flags}")
run("compile with camfx-static flags" ${C_COMPILER} ${extra_flags} ${CONSUMER_DIR}/main.c
    ${pc_static_flags} -o ${WORK_DIR}/consumer_pkgconfig_static)
run("run the camfx-static consumer" ${WORK_DIR}/consumer_pkgconfig_static)
message(STATUS "installed package works with find_package and pkg-config")
