#!/bin/sh
# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Usage: sanitizers.sh SOURCE-DIR BUILD-DIR
set -eu
source_dir=$1
build_dir=$2
jobs=$(nproc)
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug \
  -DNETATTACH_SANITIZE=ON -DNETATTACH_EXTRAS=OFF >/dev/null
cmake --build "$build_dir" -j"$jobs" >/dev/null
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
