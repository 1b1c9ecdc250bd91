#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a short fixed
# time on the repository's small corpus. Longer local runs:
#   fuzz/run-local.sh HOURS
# Usage: fuzz_smoke.sh SOURCE-DIR BUILD-DIR [SECONDS]
set -eu
source_dir=$1
build_dir=$2
seconds=${3:-20}
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNETATTACH_FUZZ=ON -DNETATTACH_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null
for target in message config template language paths; do
  work=$(mktemp -d)
  cp -R "$source_dir/fuzz/corpus/$target/." "$work/"
  echo "== $target: ${seconds}s"
  "$build_dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>&1 | grep -E 'stat::number_of_executed_units|Done|ERROR|SUMMARY' || true
  status=$(ls "$build_dir"/crash-* "$build_dir"/leak-* "$build_dir"/timeout-* 2>/dev/null | wc -l)
  rm -rf "$work"
  if [ "$status" != 0 ]; then echo "fuzz target $target found a failing input"; exit 1; fi
done
