# Cross build for the device: 64-bit Arm Linux with Debian's GNU cross toolchain
# (g++-aarch64-linux-gnu). Programs and tests built with it run here under
# user-mode emulation (qemu-user), with the cross C library as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(AVS_TARGET_TRIPLE aarch64-linux-gnu)
set(AVS_TARGET_SYSROOT /usr/${AVS_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${AVS_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${AVS_TARGET_TRIPLE}-g++)

# Libraries and headers for the device come from the cross C library and from
# Debian's multiarch directories (/usr/lib/aarch64-linux-gnu). The header-only
# packages (Eigen3, nlohmann-json) install arch-independent CMake configs under
# /usr/share, which the "/" root finds. Build tools are always the host's.
list(APPEND CMAKE_FIND_ROOT_PATH ${AVS_TARGET_SYSROOT} /)
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must report the device's libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${AVS_TARGET_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# CTest runs every test program, and gtest_discover_tests lists their cases,
# through the emulator.
find_program(AVS_QEMU_AARCH64 qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH)
if(NOT AVS_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found: install qemu-user (scripts/setup.sh does)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${AVS_QEMU_AARCH64} -L ${AVS_TARGET_SYSROOT})
