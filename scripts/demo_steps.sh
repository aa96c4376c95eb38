# What the demo scripts share: headed steps, commands shown as they run, and
# the set-up and build of the programs they need. Sourced by a script that has
# set root (the checkout) and build (the build directory).

step() { printf '\n=== %s\n' "$*"; }

# Shows a command (program by its name only) and runs it.
run() {
  local program=$1
  shift
  printf '$ %s %s\n' "${program##*/}" "$*"
  "$program" "$@"
}

# Installs what is missing, configures the build (the preset "default") and
# builds the given targets.
build_programs() {
  step "Set-up and build"
  bash "$root/scripts/setup.sh"
  bash "$root/scripts/configure.sh" default "$build" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
}
