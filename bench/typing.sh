#!/usr/bin/env bash
# Typing speed and accuracy of the XTest typer beside `xdotool type --delay 0` and
# `xdotool type`, on a private Xvfb, under the US, German and French layouts, with one busy
# loop per core running meanwhile (each ends by itself after at most 15 minutes).
# Usage: bench/typing.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
[[ -x $build/bench/bench_typing && -x $build/bench/bench-text-window ]] ||
  { echo "build bench_typing and bench-text-window first" >&2; exit 1; }

source "$(dirname "$(realpath "$0")")/private_desktop.sh"

for _ in $(seq "$(nproc)"); do
  timeout 900 sh -c 'while :; do :; done' &
  pids+=($!)
done

for layout in us de fr; do
  setxkbmap "$layout"
  "$build/bench/bench_typing" "$build/bench/bench-text-window" "$layout"
done
