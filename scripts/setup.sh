#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need,
# only those that are missing. Works as root and through sudo.
set -euo pipefail

packages=(
  # build, tests and benchmarks (the presets build with Ninja)
  cmake ninja-build g++ make pkg-config
  libeigen3-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # the programs' command lines and their manual pages
  libcli11-dev help2man
  # pictures: supplied masks, camera images, previews
  libpng-dev libstb-dev
  # the tuning studio's server, and the browser its page is tested in
  libcpp-httplib-dev chromium chromium-driver python3-selenium
  # fuzzing and sanitizers
  clang llvm libclang-rt-14-dev
  # interrupted-write tests
  strace
  # AArch64 cross build, its test suite under emulation, packages
  g++-aarch64-linux-gnu qemu-user googletest dpkg-dev file
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
