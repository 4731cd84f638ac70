#!/usr/bin/env bash
# Runs every benchmark once and rewrites bench/README.md with the figures of this run.
# Each benchmark prints its own lines; the "bench-result<TAB>name<TAB>goal<TAB>measured<TAB>
# met|short" lines are collected into the table. A benchmark that fails is listed as such.
# Usage: bench/run-all.sh [build-dir]
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(dirname "$here")
build=$(realpath "${1:-$root/build}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The Google Benchmark programs: medians of 5 repetitions, read from their JSON.
audio_results() {
  local json=$out/audio.json
  "$build/bench/bench_audio" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json >&2 || return 1
  jq -r '
    def med(n): .benchmarks[] | select(.run_name == n and .aggregate_name == "median");
    (1e9 / med("BM_ResampleTo16k").items_per_second) as $ours |
    (1e9 / med("BM_LibsamplerateLinear").items_per_second) as $src |
    (1e9 / med("BM_InputCallbackStereo480").items_per_second) as $cb |
    med("BM_InputCallbackStereo480").buffer_bytes_per_mono_sample as $bytes |
    "bench-result\tresampling 60 s from 48 kHz to 16 kHz\tnot slower than SRC_LINEAR\t\($ours * 100 | round / 100) ns/sample vs SRC_LINEAR \($src * 100 | round / 100) (ratio \($ours / $src * 100 | round / 100))\t\(if $ours <= $src then "met" else "short" end)",
    "bench-result\tinput callback, 480-frame stereo deliveries\tno goal (cost per sample)\t\($cb * 100 | round / 100) ns/sample\tmet",
    "bench-result\tbuffer of a 10-minute 48 kHz stereo recording\t<= 8 bytes per mono sample (4 + amortised growth)\t\($bytes * 100 | round / 100) bytes per mono sample\t\(if $bytes <= 8 then "met" else "short" end)"
  ' "$json"
}

history_results() {
  local json=$out/history.json
  "$build/bench/bench_history" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json >&2 || return 1
  jq -r '
    (.benchmarks[] | select(.run_name == "BM_AddHistoryItemTo50" and .aggregate_name == "median") | .real_time / 1000) as $ms |
    "bench-result\tadd_history_item with 50 stored, atomic save included\t< 2 ms\t\($ms * 1000 | round / 1000) ms median of 5 repetitions\t\(if $ms < 2 then "met" else "short" end)"
  ' "$json"
}

benchmarks=(
  "cold start|$here/cold_start.sh $build"
  "memory and CPU at rest|$here/idle.sh $build"
  "audio|audio_results"
  "typing|$here/typing.sh $build"
  "whisper-cli start|$build/bench/whisper_start/bench_whisper_start"
  "whisper-cli speed|$build/bench/bench_whisper_speed ${WHISPER_BASELINE:+portable=$WHISPER_BASELINE}"
  "model download|$build/bench/bench_download $root/tests/backend/server.js"
  "history|history_results"
  "web UI|node $here/ui_load.mjs $root/ui"
  "bridge stall|$here/bridge_stall.sh $build"
)

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
results=$out/results
: >"$results"
for entry in "${benchmarks[@]}"; do
  name=${entry%%|*}
  command=${entry#*|}
  echo "== $name" >&2
  if $command >"$out/one" 2>"$out/err"; then
    cat "$out/one" >&2
  else
    cat "$out/one" "$out/err" >&2
    printf 'bench-result\t%s\t—\tthe benchmark failed: %s\tshort\n' "$name" "$(tail -n1 "$out/err")" >>"$results"
  fi
  grep '^bench-result' "$out/one" >>"$results"
done

{
  cat <<'HEAD'
# Benchmarks

`make bench` builds what they need, runs them all once (`bench/run-all.sh`) and rewrites this
file with the figures of that run. Each can also be run alone:

- `bench/cold_start.sh [build-dir]`: cold start of `build/quillo` on a private Xvfb until the
  settings window is mapped and its page runs (median of 5).
- `bench/idle.sh [build-dir]`: quillo at rest, signed in through its page against the backend
  stand-in, beside the floor of one GTK window with one blank WebKitGTK page
  (`build/bench/blank_webview`), one after the other on one private Xvfb: PSS of all their
  processes after the window (for quillo the signed-in view) has been shown for 6 s, and the
  CPU time of those processes over 30 s from 10 s after it showed, and for quillo again over
  30 s after its settings window was closed (both hidden).
- `build/bench/bench_audio`: resampling 60 s of 48 kHz audio to 16 kHz and the input callback
  on 480-frame stereo deliveries, in ns per sample, beside libsamplerate's SRC_LINEAR on the
  same input; the buffer memory of a 10-minute 48 kHz stereo recording.
- `bench/typing.sh [build-dir]`: a 1,000-character mixed text (several scripts, symbols,
  emoji, newlines, tabs; at least 80 distinct characters the layout lacks) typed by the XTest
  typer, by `xdotool type --delay 0` and by `xdotool type` (its default delay) in turns into
  fresh GTK text views on a private Xvfb, under the US, German and French layouts, with one
  busy loop per core running; by the XTest typer a text whose lacking characters fit the
  spare keycodes; by the XTest typer and `xdotool type` the mixed text into a text view that
  stalls 150 ms after every 20 key events (one run each) and into the textarea of headed
  Chromium (tabs as spaces); and first, before the busy loops start, by the XTest typer into
  Chromium's textarea. Characters per second until the window's text (the textarea's last
  input event) last changed, and lost, doubled or extra, and wrong characters from an
  edit-distance alignment.
- `build/bench/whisper_start/bench_whisper_start`: the second press of a 60 s recording captured at 48 kHz
  stereo until the whisper-cli stand-in beside it has started (stop, resampling, WAV file,
  process runner), median of 9.
- `build/bench/bench_whisper_speed [label=whisper-cli ...]`: bin/whisper-cli with the
  application's own arguments (as `whisper_arguments` builds them, `-t` from the CPU
  affinity) and with `-t 4`, on 5 s of German speech (espeak-ng) and a model header of
  large-v3-turbo q5_0's dimensions written to a scratch folder (whisper-cli computes with zero
  tensors of the real sizes), in turns, median of 3 encode and total times. Other builds come
  as arguments (`make bench` passes `WHISPER_BASELINE` as "portable", the goal's baseline).
- `build/bench/bench_download [tests/backend/server.js]`: a 1 GiB model file from the
  backend stand-in through `download_model_from` and through `curl -s -o`, in turns, 5 each;
  the ratio of the median wall times, the fsync that curl's file would still need to be as
  durable as ours, and the growth of the process's peak resident memory (reset before each
  download). The files are deleted afterwards.
- `build/bench/bench_history`: `add_history_item` on a history of 50 items, with the atomic
  save of history.json.
- `bench/bridge_stall.sh [build-dir]`: the longest stall of quillo's main loop (the longest
  gap between the ticks of a 1 ms timer of high priority) while its settings page, on a
  private Xvfb, sends a short call (the floor), a call with a 128 MiB argument, 128 MiB posted
  to the bridge's message handler past its invoke (as text and as an object), the longest
  call that the bridge reads, and calls posted past invoke nested 100,000 arrays and 80,000
  objects deep; worst of 3 each.
- `node bench/ui_load.mjs [ui-dir]`: the gzip size of ui/dist's JavaScript and CSS, and the
  time from the start of the page load to the first contentful paint of the rendered view
  in headless Chromium, ui/dist served from loopback, median of 5.

HEAD
  echo "Figures of the last \`make bench\` ($(date -u +%Y-%m-%d), $(nproc) cores; load average $load_at_start at the start,"
  echo "$(cut -d' ' -f1-3 /proc/loadavg) at the end: other work on the machine slows the timings):"
  echo
  echo "| benchmark | goal | measured | |"
  echo "|---|---|---|---|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $2, $3, $4, ($5 == "met" ? "met" : "**short**") }' "$results"
  echo
  echo "Still short:"
  echo
  if grep -q $'\tshort$' "$results"; then
    # Known causes, kept by hand in shortfalls.tsv (name<TAB>cause).
    awk -F'\t' 'FNR == NR { cause[$1] = $2; next }
      $5 == "short" { printf "- %s: %s (goal %s)%s\n", $2, $4, $3, ($2 in cause ? ". " cause[$2] "." : "") }' \
      "$here/shortfalls.tsv" "$results"
  else
    echo "- nothing"
  fi
} >"$here/README.md"
cat "$here/README.md"
