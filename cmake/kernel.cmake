# The kernel-mode backend (CAMFX_PLATFORM=kernel): the library's objects
# compiled for a 32-bit Windows kernel-mode image, and camfx.sys linked from
# them. Needs the MinGW-w64 i686 toolchain and -DCAMFX_M32=ON:
#
#   cmake -S . -B build-kernel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
#         -DCAMFX_M32=ON -DCAMFX_PLATFORM=kernel -DCAMFX_BUILD_BENCH=OFF -DCAMFX_BUILD_TOOLS=OFF
#
# The same objects make the static library libcamfx.a, which the test suite
# links together with a user-mode stand-in for the kernel (tests/kernel_shim).
if(NOT WIN32 OR NOT CAMFX_M32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "CAMFX_PLATFORM=kernel builds for 32-bit Windows only "
                      "(cmake/toolchain-mingw-i686.cmake with -DCAMFX_M32=ON)")
endif()

# Freestanding code (no hosted C library, no start-up files), still with the
# compiler's inline forms of memcpy and friends. No stack realignment is
# assumed: kernel stacks are only 4-byte aligned on 32-bit x86.
set(CAMFX_KERNEL_COMPILE_OPTIONS -ffreestanding -fbuiltin -mincoming-stack-boundary=2 -fno-stack-protector)
target_compile_options(camfx_objects PRIVATE ${CAMFX_KERNEL_COMPILE_OPTIONS})

# The exports' bodies are compiled under the name camfx_body_NAME, and
# src/platform/kernel/exports/exports.cpp exports NAME as a wrapper that saves
# the floating-point state around the body. (The load and unload entries
# compute nothing and are exported as they are.)
set(CAMFX_KERNEL_SAVED_EXPORTS
  FaceTrackDLL zoom auto_zoom
  FxVideoRelievo FxVideoEngrave FxVideoWobble FxVideoMosaic FxVideoGray FxVideoNegative FxVideoPseudo
  FxVideoDiffuse FxVideoGauss FxVideoContour FxVideoEdge FxVideoFrame FxVideoAnimate FxVideoResize
  FxVideoAuto FxVideoZoom SFWaveWrap SFGrid SFBlow)
foreach(name ${CAMFX_KERNEL_SAVED_EXPORTS})
  target_compile_definitions(camfx_objects PRIVATE ${name}=camfx_body_${name})
endforeach()

add_library(camfx_kernel_exports OBJECT ${PROJECT_SOURCE_DIR}/src/platform/kernel/exports/exports.cpp)
target_include_directories(camfx_kernel_exports PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_compile_options(camfx_kernel_exports PRIVATE ${CAMFX_KERNEL_COMPILE_OPTIONS}
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables)
target_link_libraries(camfx_kernel_exports PRIVATE camfx_build_flags)
target_sources(camfx PRIVATE $<TARGET_OBJECTS:camfx_kernel_exports>)

# camfx.sys: a native-subsystem image whose entry point is the exported
# DriverEntry (src/platform/kernel/entry_point.cpp), that
# imports from ntoskrnl.exe and hal.dll only and exports the names of
# src/platform/kernel/camfx.def. libgcc supplies the stack probe of frames
# over a page and nothing else. camfx-symbols.sys is the same image with its
# symbol table, for inspection.
set(CAMFX_KERNEL_DEF ${PROJECT_SOURCE_DIR}/src/platform/kernel/camfx.def)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/camfx.sys ${PROJECT_BINARY_DIR}/camfx-symbols.sys
  COMMAND ${CMAKE_CXX_COMPILER} -m32 -shared -nostdlib -nostartfiles
    -Wl,--subsystem,native -Wl,--entry,_camfx_driver_entry@8
    -Wl,--image-base,0x10000 -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp
    -Wl,-Map,${PROJECT_BINARY_DIR}/camfx-sys.map
    -o ${PROJECT_BINARY_DIR}/camfx-symbols.sys
    "$<TARGET_OBJECTS:camfx_objects>" "$<TARGET_OBJECTS:camfx_kernel_exports>" ${CAMFX_KERNEL_DEF}
    -lntoskrnl -lhal -lgcc
  COMMAND ${CMAKE_OBJCOPY} --strip-all ${PROJECT_BINARY_DIR}/camfx-symbols.sys ${PROJECT_BINARY_DIR}/camfx.sys
  DEPENDS camfx_objects camfx_kernel_exports "$<TARGET_OBJECTS:camfx_objects>"
    "$<TARGET_OBJECTS:camfx_kernel_exports>" ${CAMFX_KERNEL_DEF}
  COMMAND_EXPAND_LISTS
  VERBATIM)
add_custom_target(camfx_sys ALL DEPENDS ${PROJECT_BINARY_DIR}/camfx.sys)
