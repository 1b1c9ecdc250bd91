#!/bin/sh
# The libraries form one line, platform <- support <- mailer <- netmail <- run:
# no source includes a header of a library to its right, each library links
# only libraries to its left, and no cycle setting is left in CMake. The test
# folders are held to the level of the library their program links. Only
# the host layer includes host headers, and only its implementation and the
# tests include its test knobs.
# Usage: layering_test.sh SOURCE_DIR
set -eu
src=$1
order="platform support mailer netmail run"
failed=0

# The level of a library in the line, 0 for platform.
level() {
  n=0
  for l in $order; do
    if [ "$l" = "$1" ]; then echo $n; return; fi
    n=$((n + 1))
  done
  echo 99
}

# check FOLDER LEVEL [FILE...]: the files (default: every source in FOLDER)
# include no library header above LEVEL.
check() {
  folder=$1 top=$2
  shift 2
  [ $# -gt 0 ] || set -- "$src/$folder"/*.cc "$src/$folder"/*.h
  for file in "$@"; do
    [ -f "$file" ] || continue
    for lib in $(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' "$file" | sort -u); do
      case $lib in support_files | tools) continue ;; esac
      if [ "$(level "$lib")" -gt "$top" ]; then
        echo "${file#$src/} includes a header of $lib" >&2
        failed=1
      fi
    done
  done
}

for lib in $order; do check "src/$lib" "$(level "$lib")"; done
check tools "$(level support)"
check tests/platform "$(level platform)"
check tests/support "$(level support)"
check tests/tools "$(level support)"
check tests/interop "$(level support)"
check tests/mailer "$(level mailer)"
check tests/netmail "$(level netmail)"
check tests/support_files "$(level support)" "$src/tests/support_files/test_tree.cc" \
  "$src/tests/support_files/test_tree.h" "$src/tests/support_files/process.cc" \
  "$src/tests/support_files/process.h"
check tests/support_files "$(level netmail)" "$src/tests/support_files/run_start.cc" \
  "$src/tests/support_files/run_start.h"

# Only the host layer calls the host: no source in src/ outside platform
# includes a host header (tests, tools, fuzz and bench may).
for file in "$src"/src/*/*.cc "$src"/src/*/*.h; do
  case $file in "$src"/src/platform/*) continue ;; esac
  if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|fcntl|dirent)\.h>|^[[:space:]]*#[[:space:]]*include[[:space:]]*<sys/' \
      "$file" >/dev/null; then
    echo "${file#$src/} includes a host header" >&2
    failed=1
  fi
done

# The fault plans are for tests: only the host layer's implementation files
# read them, and no header of it passes them on to the program.
for file in "$src"/src/*/*.cc "$src"/src/*/*.h; do
  case $file in "$src"/src/platform/*.cc | "$src"/src/platform/fault_plans.h) continue ;; esac
  if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/fault_plans\.h"' "$file" >/dev/null; then
    echo "${file#$src/} includes the test knobs of platform/fault_plans.h" >&2
    failed=1
  fi
done

# Each library's link line names only libraries to its left.
for lib in $order; do
  own=$(level "$lib")
  for dep in $(sed -n "s/^target_link_libraries(na_$lib PUBLIC \(.*\))/\1/p" "$src/CMakeLists.txt"); do
    if [ "$(level "${dep#na_}")" -ge "$own" ]; then
      echo "na_$lib links $dep" >&2
      failed=1
    fi
  done
done

# No include circle inside a library: a file's header and source together
# are one piece, and the pieces' includes of each other must sort in a line
# (tsort names the pieces of a circle and fails).
for lib in $order; do
  for file in "$src/src/$lib"/*.cc "$src/src/$lib"/*.h; do
    [ -f "$file" ] || continue
    piece=$(basename "$file"); piece=${piece%.*}
    for used in $(sed -n "s/^#include \"$lib\/\([a-z_0-9]*\)\.h\".*/\1/p" "$file" | sort -u); do
      [ "$used" = "$piece" ] || echo "$piece $used"
    done
  done > "${TMPDIR:-/tmp}/layering.$$"
  if ! tsort "${TMPDIR:-/tmp}/layering.$$" >/dev/null 2>"${TMPDIR:-/tmp}/layering.$$.loop"; then
    echo "an include circle in src/$lib:" $(grep -v 'input contains a loop' \
      "${TMPDIR:-/tmp}/layering.$$.loop" | sed 's/^tsort: //') >&2
    failed=1
  fi
  rm -f "${TMPDIR:-/tmp}/layering.$$" "${TMPDIR:-/tmp}/layering.$$.loop"
done

# Every source under src/ and tools/ is named in the top build file, and
# every test source in the tests' one, so that none is left out of a
# library or a test program unseen and none joins one by a pattern.
for file in "$src"/src/*/*.cc "$src"/tools/*.cc "$src"/bench/*.cc; do
  name=${file#$src/}
  case $name in bench/*) list=$src/bench/CMakeLists.txt; name=${name#bench/}; name=${name%.cc} ;;
    *) list=$src/CMakeLists.txt ;; esac
  grep -qw -e "$name" "$list" || { echo "$name is named in no build list" >&2; failed=1; }
done
for file in "$src"/tests/*/*_test.cc; do
  name=$(basename "$file" _test.cc)
  grep -qw -e "$name" -e "${file#$src/tests/}" "$src/tests/CMakeLists.txt" ||
    { echo "${file#$src/} is named in no build list" >&2; failed=1; }
done
if grep -rn --include=CMakeLists.txt -e 'GLOB' "$src" --exclude-dir=build --exclude-dir='build*' >&2; then
  echo "a build list takes its sources by a pattern" >&2
  failed=1
fi

if grep -rn --include=CMakeLists.txt -e LINK_INTERFACE_MULTIPLICITY -e 'depend on each other' "$src" \
    --exclude-dir=build --exclude-dir='build*' >&2; then
  failed=1
fi

# Every name in backticks in the architecture notes names something in the
# repository: a path (with or without its extension, a pattern matching at
# least one), or a word found in the sources, build files, scripts or
# packaging (host paths such as `/etc/default` among them), so that the
# notes cannot go on describing code that is gone. A name with blanks is
# taken by its first word.
doc="$src/doc/ARCHITECTURE.md"
names=$(grep -v '^```' "$doc" | grep -o '`[^`]*`' | tr -d '`' | sed 's/ .*//' | sort -u)
for name in $names; do
  case $name in
    [!/]*/*)
      # Unquoted, so that a pattern in the name matches.
      set -- $src/$name*
      [ -e "$1" ] && continue ;;
  esac
  grep -rqF --exclude-dir=build --exclude-dir='build*' --exclude-dir=.git -e "$name" \
    "$src/src" "$src/tests" "$src/tools" "$src/scripts" "$src/packaging" "$src/man" \
    "$src/CMakeLists.txt" 2>/dev/null && continue
  echo "doc/ARCHITECTURE.md names \`$name\`, which names nothing in the repository" >&2
  failed=1
done

[ "$failed" -eq 0 ] && echo "layering: one straight line"
exit "$failed"
