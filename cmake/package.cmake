# Debian packages for the device (arm64) and for workstations (amd64):
#   avs-stitch-tuning      the programs and their manual pages
#   avs-stitch-tuning-dev  static libraries, public headers, CMake and pkg-config files
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(AVS_DEBIAN_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(AVS_DEBIAN_ARCH amd64)
else()
  message(STATUS "No Debian package for processor ${CMAKE_SYSTEM_PROCESSOR}")
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME avs-stitch-tuning)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Stitching team <stitching@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages/deb)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${AVS_DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME avs-stitch-tuning)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "Fine-tuning tool of the multi-camera 360-degree stitcher
Turns and shifts one camera of the rig, regenerates its LUT from the rig's
calibration and puts the new LUTs into service in the running stitching group.")
# The programs' shared libraries become dependencies through dpkg-shlibdeps; it
# cannot look into the cross C library, so for a cross build the needs of the
# programs (glibc 2.34 symbols, the GCC 12 C++ runtime) are declared here and
# scripts/package.sh checks that they cover every library the programs load.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME avs-stitch-tuning-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "LUT generator and platform interface of the 360-degree stitcher
Static libraries, C headers, the CMake packages AvsLutgen (avs::lutgen) and
AvsPlatform (avs::platform), and the pkg-config files avs_lutgen and avs_platform.")

include(CPack)
