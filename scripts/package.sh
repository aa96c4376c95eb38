#!/usr/bin/env bash
# Makes the Debian packages for workstations (amd64) and for the device (arm64)
# from the native and the cross build and checks what they hold. The builds that
# scripts/test.sh made are used as they are; a build that is missing is made
# first (presets "default" and "aarch64"). Packages go to out/packages/
# (AVS_PACKAGE_DIR).
#   AVS_BUILD_DIR        native build directory (default: build)
#   AVS_CROSS_BUILD_DIR  cross build directory (default: build-aarch64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${AVS_BUILD_DIR:-$root/build}
cross=${AVS_CROSS_BUILD_DIR:-$root/build-aarch64}
out=${AVS_PACKAGE_DIR:-$root/out/packages}
jobs=$(nproc)

for need in dpkg-deb dpkg-shlibdeps file readelf; do
  if ! command -v "$need" >/dev/null 2>&1; then
    echo "package: $need not found: run scripts/setup.sh" >&2
    exit 1
  fi
done

if [ ! -f "$native/CMakeCache.txt" ]; then
  bash "$root/scripts/configure.sh" default "$native" >/dev/null
fi
cmake --build "$native" -j "$jobs" >/dev/null
if [ ! -f "$cross/CMakeCache.txt" ]; then
  AVS_CROSS_BUILD_DIR=$cross bash "$root/scripts/cross_build.sh" >/dev/null
fi
cmake --build "$cross" -j "$jobs" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
mkdir -p "$out"
failures=0
fail() {
  echo "package: $*" >&2
  failures=$((failures + 1))
}

# Expects field Architecture, the listed paths, the programs' manual pages, and
# programs built for the right machine.
check_packages() {
  local arch=$1 machine=$2 build=$3
  local programs=$out/avs-stitch-tuning_${version}_${arch}.deb
  local development=$out/avs-stitch-tuning-dev_${version}_${arch}.deb
  local deb
  for deb in "$programs" "$development"; do
    if [ ! -f "$deb" ]; then
      fail "missing $deb"
      return
    fi
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: architecture is not $arch"
  done
  local contents
  contents=$(dpkg-deb -c "$development")
  for path in usr/include/ot_avs_lut_generate.h usr/include/ot_mpi_avs.h \
              usr/lib/liblutgen.a usr/lib/libavs_cal.a usr/lib/libavs_calibration.a usr/lib/libavs_platform.a \
              usr/lib/libavs_durable_file.a \
              usr/lib/cmake/AvsLutgen/AvsLutgenConfig.cmake usr/lib/cmake/AvsLutgen/AvsLutgenConfigVersion.cmake \
              usr/lib/cmake/AvsPlatform/AvsPlatformConfig.cmake \
              usr/lib/pkgconfig/avs_lutgen.pc usr/lib/pkgconfig/avs_platform.pc; do
    grep -q " \./$path\$" <<<"$contents" || fail "$development holds no /$path"
  done
  local program_contents
  program_contents=$(dpkg-deb -c "$programs")
  # The programs of that build: avs_studio only where cpp-httplib was found.
  for program in $(cat "$build/packages/programs.txt"); do
    grep -q " \./usr/share/man/man1/$program\.1\$" <<<"$program_contents" ||
      fail "$programs holds no manual page /usr/share/man/man1/$program.1"
  done
  local unpacked
  unpacked=$(mktemp -d)
  dpkg-deb -x "$programs" "$unpacked"
  local depends program library
  depends=$(dpkg-deb -f "$programs" Depends)
  for program in $(cat "$build/packages/programs.txt"); do
    if [ ! -f "$unpacked/usr/bin/$program" ]; then
      fail "$programs holds no /usr/bin/$program"
      continue
    fi
    if ! file -b "$unpacked/usr/bin/$program" | grep -q "$machine"; then
      fail "$programs: /usr/bin/$program is not built for $machine"
    fi
    # Every shared library the program loads must come with a declared dependency.
    for library in $(LC_ALL=C readelf -d "$unpacked/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      local package
      case $library in
        libc.so.*|libm.so.*|libmvec.so.*) package=libc6 ;;
        libstdc++.so.*) package=libstdc++6 ;;
        libgcc_s.so.*) package=libgcc-s1 ;;
        libpng16.so.*) package=libpng16-16 ;;
        libcpp-httplib.so.0.11) package=libcpp-httplib0.11 ;;
        *) package= ;;
      esac
      if [ -z "$package" ] || ! grep -q "\(^\|, \)$package\( \|,\|\$\)" <<<"$depends"; then
        fail "$programs: /usr/bin/$program loads $library, which its dependencies ($depends) do not provide"
      fi
    done
  done
  rm -rf "$unpacked"
}

for build in "$native" "$cross"; do
  if ! log=$(cd "$build" && cpack -G DEB -B "$out" 2>&1); then
    echo "$log" >&2
    echo "package: cpack failed in $build" >&2
    exit 1
  fi
done
rm -rf "$out/_CPack_Packages"
check_packages amd64 "x86-64" "$native"
check_packages arm64 "ARM aarch64" "$cross"

ls -1 "$out"/*.deb
if [ "$failures" -ne 0 ]; then
  echo "package: $failures problems" >&2
  exit 1
fi
echo "package: the amd64 and arm64 packages hold what they should"
