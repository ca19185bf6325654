# Installation: the public headers, the static and the shared library, a
# CMake package (find_package(camfx), imported targets camfx::camfx for the
# shared library and camfx::camfx_static for the static one) and two
# pkg-config files: camfx.pc for the shared library and camfx-static.pc for
# the static one (`pkg-config --static camfx` only adds the shared
# library's private dependencies: the linker would still take the shared
# library when both are installed). Both package files locate the install prefix
# relative to themselves, so an installed tree can be moved.
include(CMakePackageConfigHelpers)

set(CAMFX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/camfx)
set(CAMFX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/camfx
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

# The static library calls sin() from the C maths library.
target_link_libraries(camfx INTERFACE $<INSTALL_INTERFACE:m>)
set_target_properties(camfx PROPERTIES EXPORT_NAME camfx_static)
set_target_properties(camfx_shared PROPERTIES EXPORT_NAME camfx)

install(TARGETS camfx camfx_shared EXPORT camfxTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT camfxTargets NAMESPACE camfx:: DESTINATION ${CAMFX_CMAKE_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/camfxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/camfxConfig.cmake
  INSTALL_DESTINATION ${CAMFX_CMAKE_PACKAGE_DIR})
# The version file records the pointer size, which the compiler was probed
# for without -m32; a 32-bit build installs 32-bit libraries.
set(camfx_probed_pointer_size ${CMAKE_SIZEOF_VOID_P})
if(CAMFX_M32)
  set(CMAKE_SIZEOF_VOID_P 4)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/camfxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
set(CMAKE_SIZEOF_VOID_P ${camfx_probed_pointer_size})
install(FILES ${PROJECT_BINARY_DIR}/camfxConfig.cmake ${PROJECT_BINARY_DIR}/camfxConfigVersion.cmake
        DESTINATION ${CAMFX_CMAKE_PACKAGE_DIR})

# pkg-config: the prefix is found from the .pc file's own directory.
file(RELATIVE_PATH CAMFX_PC_TO_PREFIX /prefix/${CAMFX_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" CAMFX_PC_TO_PREFIX "${CAMFX_PC_TO_PREFIX}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(CAMFX_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(CAMFX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(CAMFX_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(CAMFX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/camfx.pc.in ${PROJECT_BINARY_DIR}/camfx.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/camfx-static.pc.in ${PROJECT_BINARY_DIR}/camfx-static.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/camfx.pc ${PROJECT_BINARY_DIR}/camfx-static.pc
        DESTINATION ${CAMFX_PKGCONFIG_DIR})
