# Cross-compiles camfx for 64-bit Arm Linux with clang and Debian's Arm
# libraries and binutils (libstdc++-12-dev-arm64-cross,
# binutils-aarch64-linux-gnu), and runs the test programs under qemu-user.
# (Debian's g++-aarch64-linux-gnu cannot be installed beside g++-multilib,
# which the 32-bit x86 build needs; clang cross-compiles without it.) The
# library has no Arm vector kernels: this build checks that the plain paths
# build and give the same bytes on a target without the x86 kernels.
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake \
#         -DCAMFX_BUILD_BENCH=OFF -DCAMFX_BUILD_TOOLS=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CAMFX_CROSS_PREFIX aarch64-linux-gnu CACHE STRING "Triplet of the target")
find_program(CMAKE_C_COMPILER NAMES clang REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${CAMFX_CROSS_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${CAMFX_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH /usr/${CAMFX_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and CTest run the programs through qemu, which finds the
# target's loader and libraries under the cross toolchain's root.
find_program(CAMFX_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(CAMFX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMFX_QEMU_AARCH64} -L /usr/${CAMFX_CROSS_PREFIX})
endif()
