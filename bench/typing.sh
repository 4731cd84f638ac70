#!/usr/bin/env bash
# Typing speed and accuracy of the XTest typer beside `xdotool type --delay 0`, on a
# private Xvfb, under the US and the German keyboard layout.
# Usage: bench/typing.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
[[ -x $build/bench/bench_typing && -x $build/bench/bench-text-window ]] ||
  { echo "build bench_typing and bench-text-window first" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
export NO_AT_BRIDGE=1

for layout in us de; do
  setxkbmap "$layout"
  "$build/bench/bench_typing" "$build/bench/bench-text-window" "$layout"
done
