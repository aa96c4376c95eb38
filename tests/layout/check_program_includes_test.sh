#!/usr/bin/env bash
# The layout check on small trees, one per road by which a program can reach another
# program's header, and the roads that are allowed. Usage: this script CHECK_SCRIPT
set -euo pipefail
check=${1:?the check script}
work=$(mktemp -d --tmpdir avs-layout-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0

# tree NAME MAIN_INCLUDE [FLAGS...]: tool/a/main.cpp includes MAIN_INCLUDE, compiled with FLAGS.
tree() {
  local name=$1 include=$2
  shift 2
  local root=$work/$name
  mkdir -p "$root/tool/a" "$root/tool/b" "$root/lib/x"
  echo '#pragma once' >"$root/tool/a/own.h"
  echo '#pragma once' >"$root/tool/a/common.h"
  echo '#pragma once' >"$root/tool/b/b.h"
  echo '#pragma once' >"$root/tool/b/common.h"
  echo '#pragma once' >"$root/lib/x/x.h"
  printf '#include <vector>\n#include %s\nint main() { return 0; }\n' "$include" >"$root/tool/a/main.cpp"
  local flags=""
  for flag in "$@"; do
    flags+=" ${flag//ROOT/$root}"
  done
  cat >"$root/compile_commands.json" <<JSON
[
{
  "directory": "$root",
  "command": "/usr/bin/c++ -DNAME=\\"x\\"$flags -o main.o -c $root/tool/a/main.cpp",
  "file": "$root/tool/a/main.cpp",
  "output": "main.o"
}
]
JSON
  echo "$root"
}

expect() {
  local wanted=$1 what=$2 root=$3
  local status=0
  bash "$check" "$root/compile_commands.json" "$root" >/dev/null 2>&1 || status=$?
  if [ "$status" != "$wanted" ]; then
    echo "FAILED: $what: status $status, expected $wanted" >&2
    failed=1
  fi
}

expect 0 "own header and a library's" "$(tree clean '"own.h"' -IROOT/lib)"
expect 0 "own header found before another program's of the same name" "$(tree same_name '"common.h"' -IROOT/tool/b)"
expect 1 "another program's folder as include directory" "$(tree include_dir '"b.h"' -IROOT/tool/b)"
expect 1 "another program's folder as separate -I word" "$(tree include_dir_word '"b.h"' -I ROOT/tool/b)"
expect 1 "another program's folder as system directory" "$(tree system_dir '<b.h>' -isystem ROOT/tool/b)"
expect 1 "another program's folder as quote directory" "$(tree quote_dir '"b.h"' -iquoteROOT/tool/b)"
expect 1 "a relative path" "$(tree relative '"../b/b.h"')"
expect 1 "the tree's root as include directory" "$(tree root_dir '"tool/b/b.h"' -IROOT)"

root=$(tree through_own '"own.h"')
echo '#include "../b/b.h"' >>"$root/tool/a/own.h"
expect 1 "through a header of its own" "$root"

root=$(tree through_library '"x/x.h"' -IROOT/lib)
echo '#include "../../tool/b/b.h"' >>"$root/lib/x/x.h"
expect 1 "through a library's header" "$root"

root=$(tree no_sources '"own.h"')
cp "$root/tool/a/main.cpp" "$root/elsewhere.cpp"
sed -i "s#$root/tool/a/main.cpp#$root/elsewhere.cpp#g" "$root/compile_commands.json"
expect 2 "a build that compiles nothing of tool/ or lib/" "$root"

exit "$failed"
