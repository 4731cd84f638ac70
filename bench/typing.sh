#!/usr/bin/env bash
# Typing speed and accuracy of the XTest typer beside `xdotool type --delay 0` and
# `xdotool type`, on a private Xvfb, under the US, German and French layouts, with one busy
# loop per core running meanwhile (each ends by itself after at most 15 minutes).
# Usage: bench/typing.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
[[ -x $build/bench/bench_typing && -x $build/bench/bench-text-window ]] ||
  { echo "build bench_typing and bench-text-window first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
export NO_AT_BRIDGE=1

for _ in $(seq "$(nproc)"); do
  timeout 900 sh -c 'while :; do :; done' &
  pids+=($!)
done

for layout in us de fr; do
  setxkbmap "$layout"
  "$build/bench/bench_typing" "$build/bench/bench-text-window" "$layout"
done
