#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a short fixed
# time on the repository's small corpus; any crash, leak, timeout or
# sanitizer report fails the test. Usage: fuzz_smoke.sh SOURCE-DIR BUILD-DIR [SECONDS]
set -eu
source_dir=$1
build_dir=$2
seconds=${3:-20}
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNETATTACH_FUZZ=ON -DNETATTACH_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null
status=0
for target in message config template language paths; do
  work=$(mktemp -d)
  mkdir "$work/corpus" "$work/artifacts"
  cp -R "$source_dir/fuzz/corpus/$target/." "$work/corpus/"
  echo "== $target: ${seconds}s"
  # Configuration lines are cut at 255 characters: inputs must be able to
  # grow past that.
  max_len=
  [ "$target" = config ] && max_len=-max_len=4096
  if ! "$build_dir/fuzz/${target}_fuzz" $max_len -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" >"$work/log" 2>&1; then
    status=1
  fi
  grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' "$work/log" || true
  for artifact in "$work/artifacts"/*; do
    [ -e "$artifact" ] || continue
    echo "fuzz target $target found a failing input: $(basename "$artifact")"
    od -c "$artifact" | head -20
    status=1
  done
  rm -rf "$work"
done
exit "$status"
