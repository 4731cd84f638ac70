#!/usr/bin/env bash
# Typing speed and accuracy of the XTest typer beside `xdotool type --delay 0` and
# `xdotool type`, on a private Xvfb, under the US, German and French layouts, into GTK text
# views (one of them stalling) and into headed Chromium's textarea, with one busy loop per
# core running meanwhile (each ends by itself after at most 15 minutes); and first into
# Chromium with the machine at rest.
# Usage: bench/typing.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
[[ -x $build/bench/bench_typing && -x $build/bench/bench-text-window ]] ||
  { echo "build bench_typing and bench-text-window first" >&2; exit 1; }

source "$(dirname "$(realpath "$0")")/private_desktop.sh"

# Into Chromium on the machine at rest, before the busy loops start.
setxkbmap us
"$build/bench/bench_typing" "$build/bench/bench-text-window" us at-rest

for _ in $(seq "$(nproc)"); do
  timeout 900 sh -c 'while :; do :; done' &
  pids+=($!)
done

for layout in us de fr; do
  setxkbmap "$layout"
  "$build/bench/bench_typing" "$build/bench/bench-text-window" "$layout"
done
