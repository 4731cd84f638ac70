#!/usr/bin/env bash
# The main loop's longest stall while quillo's settings page sends calls far longer or far
# deeper than the bridge reads (build/bench/bench_bridge_stall on a private Xvfb and session
# bus, fresh data directories).
# Usage: bench/bridge_stall.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
probe=$build/bench/bench_bridge_stall
[[ -x $probe ]] || { echo "build bench_bridge_stall first" >&2; exit 1; }

source "$(dirname "$(realpath "$0")")/private_desktop.sh"

mkdir -p "$work"/{data,runtime,home}
chmod 700 "$work/runtime"
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
setsid "$probe" 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
