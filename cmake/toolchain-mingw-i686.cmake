# Cross-compiles camfx for 32-bit x86 Windows with the MinGW-w64 (i686)
# toolchain. Use together with -DCAMFX_M32=ON, which adds -msse2
# -mfpmath=sse: the doubles must be computed in SSE registers, as on the
# other builds, for results to be bit-identical (the toolchain's default is
# the x87 unit with its excess precision).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
#         -DCAMFX_M32=ON -DCAMFX_BUILD_BENCH=OFF -DCAMFX_BUILD_TOOLS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CAMFX_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Triplet prefix of the MinGW-w64 tools")
# The win32 thread model variant needs no winpthread DLL beside the programs;
# the library itself starts no threads, but the test programs do.
find_program(CMAKE_C_COMPILER NAMES ${CAMFX_MINGW_PREFIX}-gcc-posix ${CAMFX_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${CAMFX_MINGW_PREFIX}-g++-posix ${CAMFX_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${CAMFX_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CAMFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry the compiler's runtime inside them, so that they run
# (under wine, or copied to a Windows machine) without the toolchain's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Test discovery and CTest run the programs through wine when it is there;
# WINEPATH lets programs linked against the DLL find it in the build root.
find_program(CAMFX_WINE NAMES wine)
if(CAMFX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPATH=Z:${CMAKE_BINARY_DIR} ${CAMFX_WINE})
endif()
