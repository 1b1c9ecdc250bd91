#!/bin/sh
# Builds the program, its language file and the whole-run benchmark, then
# runs the benchmark. Usage: bench/run_bench.sh [build-folder] [run_bench options]
# (default build folder: build). CI runs it with --short.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="build"
case "${1:-}" in
  --*|"") ;;
  *) build=$1; shift ;;
esac
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target netattach language_files floor path_floor run_bench >/dev/null
exec "$build/bench/run_bench" "$@" "$build"
