#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang, in build-fuzz/) and runs each for FUZZ_SECONDS, as
# many at once as there are processors. The default gives every target 60 s when there is a
# processor for each, and less on fewer processors, so that the whole run stays within
# about 60 s plus one round: 17 s each on two. Inputs found along the way stay in
# build-fuzz/corpus/<target>/; a crashing input is kept in build-fuzz/crashes/<target>/.
# Prints one line "fuzz <target>: passed|failed" per target and exits non-zero on any crash.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

root=$PWD
dir=$root/build-fuzz
jobs=${FUZZ_JOBS:-$(nproc)}

if [[ ! -f $dir/build.ninja && ! -f $dir/Makefile ]]; then
  cmake -S fuzz -B "$dir" $(command -v ninja >/dev/null && echo -G Ninja) \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
cmake --build "$dir" -j"$jobs" || exit 1

targets=()
for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
if [[ -n ${FUZZ_SECONDS:-} ]]; then
  seconds=$FUZZ_SECONDS
else
  seconds=$((60 * jobs / ${#targets[@]}))
  ((seconds > 60)) && seconds=60
  ((seconds < 10)) && seconds=10
fi
echo "fuzz: ${#targets[@]} targets, $seconds s each, $jobs at once"

# run_target NAME: the target's log is build-fuzz/logs/NAME.log
run_target() {
  local name=$1
  mkdir -p "$dir/corpus/$name" "$dir/crashes/$name" "$dir/logs"
  # Only stdout is closed: the sanitizers' reports go to stderr.
  (cd "$dir/crashes/$name" &&
    ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$dir/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -close_fd_mask=1 \
      -artifact_prefix="$dir/crashes/$name/" "$dir/corpus/$name" "$root/fuzz/corpus/$name") \
    >"$dir/logs/$name.log" 2>&1
}

status=0
running=0
declare -A pids
for name in "${targets[@]}"; do
  if ((running >= jobs)); then wait -n; running=$((running - 1)); fi
  run_target "$name" &
  pids[$name]=$!
  running=$((running + 1))
done
for name in "${targets[@]}"; do
  if wait "${pids[$name]}"; then
    echo "fuzz $name: passed ($(grep -oE 'Done [0-9]+ runs' "$dir/logs/$name.log" | tail -n 1))"
  else
    status=1
    echo "fuzz $name: failed, input kept in build-fuzz/crashes/$name/ (log: build-fuzz/logs/$name.log)"
    grep -E 'ERROR:|SUMMARY:|runtime error|deadly signal' "$dir/logs/$name.log" | head -n 5
  fi
done
exit "$status"
