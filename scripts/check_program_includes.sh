#!/usr/bin/env bash
# Fails when a program folder reaches another program folder's header, or a shared
# library reaches any program's, by any road: a quoted include beside the file, an
# include directory of the build (-I, -iquote, -isystem), a relative path, or through
# a header of its own or of a library that does.
#
# Usage: scripts/check_program_includes.sh COMPILE_COMMANDS SOURCE_ROOT
#   COMPILE_COMMANDS  the build's compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS)
#   SOURCE_ROOT       the source tree: programs in tool/<program>/, libraries in lib/
# Every source under tool/ and lib/ that the build compiles is followed through its
# includes, resolved as the compiler resolves them with that source's own flags.
set -euo pipefail

commands=${1:?compile_commands.json}
root=$(cd "${2:?source root}" && pwd -P)
[ -f "$commands" ] || { echo "check_program_includes: no $commands" >&2; exit 2; }

failures=0
owner=""
normal=""
target=""
search_dirs=()

# The program a file belongs to ("lib" for the libraries), or nothing, in $owner.
owner_of() {
  owner=""
  case "$1" in
    "$root"/tool/*/*) owner=${1#"$root"/tool/}; owner=${owner%%/*} ;;
    "$root"/lib/*) owner=lib ;;
  esac
}

# A path with "." and ".." taken out, in $normal; paths of the tree hold no links.
normalise() {
  local -a parts=() kept=()
  local part
  IFS=/ read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do
    case "$part" in
      "" | .) ;;
      ..) [ ${#kept[@]} -gt 0 ] && unset 'kept[${#kept[@]}-1]' ;;
      *) kept+=("$part") ;;
    esac
  done
  normal=/$(IFS=/; echo "${kept[*]}")
}

# The includes of each file of the tree, read once: "q name" or "a name" per line.
declare -A includes_of=()
read_includes() {
  local file=$1 line name kind list=""
  while IFS= read -r line; do
    name=${line#*[\"<]}
    name=${name%%[\">]*}
    kind=a
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\" ]] && kind=q
    list+="$kind $name"$'\n'
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
  includes_of[$file]=$list
}

# The file an include names, searched beside the including file (quoted only) and
# then in the include directories, in $target (empty when it is not found).
resolve() {
  local name=$1 kind=$2 from_dir=$3 dir
  target=""
  if [ "$kind" = q ] && [ -f "$from_dir/$name" ]; then
    normalise "$from_dir/$name"
    target=$normal
    return
  fi
  for dir in "${search_dirs[@]}"; do
    if [ -f "$dir/$name" ]; then
      normalise "$dir/$name"
      target=$normal
      return
    fi
  done
}

# Follows one compiled source through every header of the source tree it reaches,
# with the include directories in search_dirs.
check_source() {
  local source=$1 source_owner=$2
  local -A seen=()
  local -a pending=("$source")
  local file entry kind name reached
  while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[-1]}
    unset 'pending[-1]'
    [ -n "${seen[$file]:-}" ] && continue
    seen[$file]=1
    [ -n "${includes_of[$file]+set}" ] || read_includes "$file"
    while IFS= read -r entry; do
      [ -n "$entry" ] || continue
      kind=${entry%% *}
      name=${entry#* }
      resolve "$name" "$kind" "${file%/*}"
      [ -n "$target" ] || continue
      case "$target" in "$root"/*) ;; *) continue ;; esac
      owner_of "$target"
      reached=$owner
      if [ -n "$reached" ] && [ "$reached" != lib ] && [ "$reached" != "$source_owner" ]; then
        echo "check_program_includes: ${file#"$root"/} includes ${target#"$root"/} of program $reached" \
             "(compiled for ${source#"$root"/})" >&2
        failures=$((failures + 1))
      fi
      pending+=("$target")
    done <<<"${includes_of[$file]}"
  done
}

# The include directories of one compile command, in the compiler's search order.
include_dirs() {
  local -a words
  read -r -a words <<<"$1"
  local -a quote_dirs=() dirs=() system_dirs=()
  local i word next
  for ((i = 0; i < ${#words[@]}; ++i)); do
    word=${words[i]}
    next=${words[i + 1]:-}
    case "$word" in
      -iquote) quote_dirs+=("$next"); i=$((i + 1)) ;;
      -iquote*) quote_dirs+=("${word#-iquote}") ;;
      -isystem) system_dirs+=("$next"); i=$((i + 1)) ;;
      -isystem*) system_dirs+=("${word#-isystem}") ;;
      -I) dirs+=("$next"); i=$((i + 1)) ;;
      -I*) dirs+=("${word#-I}") ;;
    esac
  done
  printf '%s\n' "${quote_dirs[@]}" "${dirs[@]}" "${system_dirs[@]}"
}

# The sources one compile command compiles: the file itself, or for a unity
# source of the build, every source it includes (each with that command's flags).
sources_of() {
  case "$1" in
    */Unity/unity_*)
      sed -n 's/^#include "\(.*\)"$/\1/p' "$1" | while IFS= read -r source; do realpath -e "$source"; done ;;
    *) echo "$1" ;;
  esac
}

checked=0
command_line=""
declare -A physical_dir=()
while IFS= read -r line; do
  case "$line" in
    *'"command":'*)
      command_line=${line#*\"command\": \"}
      command_line=${command_line%\",}
      command_line=${command_line%\"}
      ;;
    *'"file":'*)
      file=${line#*\"file\": \"}
      file=${file%\",}
      file=${file%\"}
      file=$(realpath -e "$file")
      mapfile -t dirs < <(include_dirs "$command_line" | sed '/^$/d')
      search_dirs=()
      for dir in "${dirs[@]}"; do
        if [ -z "${physical_dir[$dir]+set}" ]; then
          physical_dir[$dir]=$(realpath -e "$dir" 2>/dev/null || true)
        fi
        [ -n "${physical_dir[$dir]}" ] && search_dirs+=("${physical_dir[$dir]}")
      done
      while IFS= read -r source; do
        owner_of "$source"
        if [ -n "$owner" ]; then
          check_source "$source" "$owner"
          checked=$((checked + 1))
        fi
      done < <(sources_of "$file")
      ;;
  esac
done <"$commands"

if [ "$checked" -eq 0 ]; then
  echo "check_program_includes: $commands compiles no source of $root/tool or $root/lib" >&2
  exit 2
fi
if [ "$failures" -gt 0 ]; then
  echo "check_program_includes: $failures include(s) across program folders; a concept two programs" \
       "need belongs in lib/" >&2
  exit 1
fi
echo "check_program_includes: $checked sources of tool/ and lib/ reach no other program's header"
