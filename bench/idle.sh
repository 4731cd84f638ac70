#!/usr/bin/env bash
# What quillo costs at rest, beside the floor of one GTK window with one blank WebKitGTK page
# (bench/blank_webview), both on one private Xvfb in the same run, one after the other so
# that they share no pages. quillo runs signed in, as it sits in the tray all day: the backend
# stand-in (tests/backend/server.js) listens at the address the web UI is built for, and the
# benchmark signs in through the page with the keyboard.
#   memory: PSS of all processes of the program (it and its WebKit processes) after the
#           window has been shown for 6 s;
#   CPU:    CPU time of those processes over 30 s from 10 s after the window mapped (for
#           quillo: after the signed-in view replaced the sign-in form), as a share of one
#           core, and for quillo again over 30 s with both windows hidden (the settings
#           window closed as a user closes it).
# Usage: bench/idle.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
root=$(dirname "$(dirname "$(realpath "$0")")")
floor=$build/bench/blank_webview
close=$build/bench/close_window
for program in "$build/quillo" "$floor" "$close"; do
  [[ -x $program ]] || { echo "build quillo, blank_webview and close_window first" >&2; exit 1; }
done
seconds=30

source "$(dirname "$(realpath "$0")")/private_desktop.sh"
# The built page talks only to port 54321: other users of that port (`make run`, the test of
# signing in through the page) take turns with this run. The lock lives in the user's own
# runtime folder, found before this run points XDG_RUNTIME_DIR at its private one.
source "$root/scripts/port-lock.sh"
open_port_lock 54321
mkdir -p "$work"/{data,runtime,home}
chmod 700 "$work/runtime"
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime HOME=$work/home

# The processes of a process group: the program and the WebKit processes it started.
group() { ps -o pid= -g "$1" | tr -d ' '; }

group_ticks() {
  local total=0 pid line
  for pid in $(group "$1"); do
    line=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    # After "pid (name) ": [11]=utime [12]=stime.
    read -r -a f <<<"${line##*) }"
    total=$((total + f[11] + f[12]))
  done
  echo "$total"
}

# PSS in MiB, summed; the anonymous and shared-memory part of it; each process's share by name.
# The file-backed rest (libraries) is split with every process on the machine that maps the
# same files, so it shrinks while other WebKit programs run; the anonymous part does not.
group_pss() {
  local pid name
  for pid in $(group "$1"); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    awk -v name="$name" '/^Pss:/ { pss = $2 } /^Pss_(Anon|Shmem):/ { own += $2 }
                         END { if (pss != "") print pss, own, name }' "/proc/$pid/smaps_rollup" 2>/dev/null || true
  done | awk '{ total += $1; own += $2; parts = parts sprintf("%s%s %.0f", (parts ? ", " : ""), $3, $1 / 1024) }
              END { printf "%.1f\t%.1f\t%s\n", total / 1024, own / 1024, parts }'
}

# CPU share of one core over `seconds`.
cpu_share() {
  local before after
  before=$(group_ticks "$1")
  sleep "$seconds"
  after=$(group_ticks "$1")
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.2f\n", 100 * t / hz / s }'
}

# Starts a program in a group of its own, waits until its window named `title` is mapped.
start() {
  local title=$1
  shift
  setsid "$@" >"$work/log" 2>&1 {port_lock_fd}>&- &
  started=$!
  pids+=("$started")
  window=$(xdotool search --sync --onlyvisible --name "$title" | head -n1)
}

start '^blank webview$' "$floor"
sleep 6
IFS=$'\t' read -r floor_pss floor_anon floor_parts < <(group_pss "$started")
sleep 4
floor_cpu=$(cpu_share "$started")
kill -- "-$started"

flock "$port_lock_fd"
QUILLO_BACKEND_ADMIN=1 QUILLO_BACKEND_STATE_DIR=$work/backend-state QUILLO_BACKEND_PORT=54321 setsid node "$root/tests/backend/server.js" >"$work/backend.log" 2>&1 {port_lock_fd}>&- &
pids+=($!)
for _ in $(seq 100); do grep -q '^listening' "$work/backend.log" && break; sleep 0.1; done
admin=http://127.0.0.1:54321/__admin
email=bench@example.test password=bench-Passwort-1
curl -sf -X POST -H 'content-type: application/json' -d "{\"email\":\"$email\",\"password\":\"$password\"}" \
  "$admin/session" >/dev/null
# The model check finds a model, so no download runs.
models=$XDG_DATA_HOME/com.verdane.quillo-app/models
mkdir -p "$models"
echo "not a model: only its presence is checked" >"$models/ggml-large-v3-turbo-q5_0.bin"
requests() { curl -sf "$admin/log" | jq "[.[] | select($1)] | length"; }

start '^quillo$' "$build/quillo"
# The page runs once it has made its first request; then sign in, again until the stand-in
# saw the password grant (keys sent before the form is drawn are lost).
for _ in $(seq 150); do (($(requests true) > 0)) && break; sleep 0.2; done
signed_in=
for _ in 1 2 3 4 5; do
  xdotool windowfocus --sync "$window" key Tab type --delay 20 "$email"
  xdotool key Tab type --delay 20 "$password"
  xdotool key Return
  for _ in $(seq 50); do
    (($(requests '.method == "POST" and (.query | test("grant_type=password"))') > 0)) && { signed_in=1; break 2; }
    sleep 0.1
  done
done
[[ -n $signed_in ]] || { echo "could not sign in through the page" >&2; exit 1; }
sleep 6
IFS=$'\t' read -r app_pss app_anon app_parts < <(group_pss "$started")
sleep 4
app_cpu=$(cpu_share "$started")
"$close" "$window"
hidden=
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^quillo$' >/dev/null || { hidden=1; break; }
  sleep 0.1
done
[[ -n $hidden ]] || { echo "the settings window stayed shown after it was closed" >&2; exit 1; }
app_hidden=$(cpu_share "$started")

echo "floor (one blank WebKitGTK window): PSS $floor_pss MiB ($floor_parts; anonymous $floor_anon MiB); idle CPU shown $floor_cpu % of one core"
echo "quillo: PSS $app_pss MiB ($app_parts; anonymous $app_anon MiB); idle CPU shown $app_cpu %, both windows hidden $app_hidden %"
awk -v a="$app_pss" -v f="$floor_pss" -v aa="$app_anon" -v fa="$floor_anon" -v shown="$app_cpu" -v hidden="$app_hidden" -v fc="$floor_cpu" 'BEGIN {
  ratio = a / f
  printf "bench-result\tPSS of all processes, window shown 6 s\t<= 1.15 x the blank-page floor\t%.0f MiB vs floor %.0f MiB (ratio %.2f; anonymous part %.0f vs %.0f MiB)\t%s\n", a, f, ratio, aa, fa, (ratio <= 1.15 ? "met" : "short")
  printf "bench-result\tidle CPU over 30 s, window shown (from 10 s after it maps)\t<= 0.3 %% of one core\t%.2f %% (floor %.2f %%)\t%s\n", shown, fc, (shown <= 0.3 ? "met" : "short")
  printf "bench-result\tidle CPU over 30 s, both windows hidden\t<= 0.2 %% of one core\t%.2f %%\t%s\n", hidden, (hidden <= 0.2 ? "met" : "short")
}'
