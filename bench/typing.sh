#!/usr/bin/env bash
# Typing speed and accuracy of the XTest typer beside `xdotool type --delay 0` and
# `xdotool type`, on a private Xvfb, under the US, German and French layouts, into GTK text
# views (one of them stalling), into Qt 5 and GTK 4 text fields and into headed Chromium's
# textarea, with one busy loop per core running meanwhile (each ends by itself after at most
# 15 minutes); and first into Chromium, Qt 5 and GTK 4 with the machine at rest.
# Usage: bench/typing.sh [build-dir] [toolkits-only]
#   toolkits-only: the Qt 5 and GTK 4 rows alone, under the US and German layouts
set -euo pipefail
build=$(realpath "${1:-build}")
only=${2:-}
for program in bench_typing bench-text-window bench-qt-text-window bench-gtk4-text-window; do
  [[ -x $build/bench/$program ]] || { echo "build $program first" >&2; exit 1; }
done

source "$(dirname "$(realpath "$0")")/private_desktop.sh"

# Into Chromium, Qt 5 and GTK 4 on the machine at rest, before the busy loops start.
setxkbmap us
"$build/bench/bench_typing" "$build/bench/bench-text-window" us at-rest $only

for _ in $(seq "$(nproc)"); do
  timeout 900 sh -c 'while :; do :; done' &
  pids+=($!)
done

layouts=(us de fr)
[[ -n $only ]] && layouts=(us de)
for layout in "${layouts[@]}"; do
  setxkbmap "$layout"
  "$build/bench/bench_typing" "$build/bench/bench-text-window" "$layout" $only
done
