#!/bin/sh
# Runs every benchmark in its short mode and prints the figures.
# Usage: bench/run_short.sh BUILD-DIR
set -eu
build_dir=$1
for bench in "$build_dir"/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench") --short"
  "$bench" --short "$build_dir"
done
