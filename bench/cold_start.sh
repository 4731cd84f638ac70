#!/usr/bin/env bash
# Cold start of quillo on a private Xvfb and session bus: process start until the settings
# window is mapped and its page has called the bridge, median of 5 runs, each with fresh
# data directories. What quillo costs at rest is bench/idle.sh.
# Usage: bench/cold_start.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
probe=$build/bench/cold_start_probe
[[ -x $probe && -x $build/quillo ]] || { echo "build quillo and cold_start_probe first" >&2; exit 1; }

source "$(dirname "$(realpath "$0")")/private_desktop.sh"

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
