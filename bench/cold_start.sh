#!/usr/bin/env bash
# Cold start of quillo on a private Xvfb and session bus: process start until the settings
# window is mapped and its page has called the bridge, median of 5 runs, each with fresh
# data directories. What quillo costs at rest is bench/idle.sh.
# Usage: bench/cold_start.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
probe=$build/bench/cold_start_probe
[[ -x $probe && -x $build/quillo ]] || { echo "build quillo and cold_start_probe first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/bus")
pids+=("$(sed -n 2p "$work/bus")")
export NO_AT_BRIDGE=1

fresh_dirs() {
  local dir=$work/run-$1
  mkdir -p "$dir"/{data,runtime,home}
  chmod 700 "$dir/runtime"
  export XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$dir/runtime HOME=$dir/home
}

times=()
for run in 1 2 3 4 5; do
  fresh_dirs "$run"
  times+=("$(setsid "$probe" 2>/dev/null | tail -n1)")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
echo "cold start (window mapped, page running): median ${median} s of 5 (${times[*]})"
awk -v m="$median" 'BEGIN { printf "bench-result\tcold start to the settings page running\t< 1.5 s\t%.2f s median of 5\t%s\n", m, (m < 1.5 ? "met" : "short") }'
