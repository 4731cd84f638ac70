#!/usr/bin/env bash
# scripts/check-include-layers.sh on small trees: each case is a set of "file: include"
# lines, the exit status the check must give, and a text its report must hold.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-include-layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# run_case NAME WANTED-STATUS WANTED-TEXT <<<"file: include" lines
run_case() {
  local name=$1 wanted=$2 text=$3 tree=$tmp/$1 file include
  mkdir -p "$tree"
  while IFS=': ' read -r file include; do
    mkdir -p "$(dirname "$tree/$file")"
    [[ -n $include ]] && printf '#include %s\n' "$include" >>"$tree/$file" || touch "$tree/$file"
  done
  local output status
  output=$("$check" "$tree" 2>&1)
  status=$?
  if [[ $status -ne $wanted || $output != *"$text"* ]]; then
    echo "FAIL $name: status $status (wanted $wanted), output:"
    echo "$output"
    failed=1
  else
    echo "ok   $name"
  fi
}

run_case layered 0 "3 top folders, 3 includes across them, no circle" <<'CASE'
app/run.cpp: "audio/record.h"
app/run.cpp: "base/result.h"
audio/record.h: "base/result.h"
audio/record.cpp: "audio/record.h"
base/result.h: <string>
CASE

# Only folders of the tree count: a library's "gtest/gtest.h" or a plain "local.h" is no edge.
run_case outside_paths 0 "1 top folders, 0 includes across them, no circle" <<'CASE'
app/run.cpp: "gtest/gtest.h"
app/run.cpp: "local.h"
CASE

run_case direct_circle 1 "platform -> shell, which reaches platform back: platform/linux/typer.cpp:1:#include \"shell/result.h\"" <<'CASE'
platform/linux/typer.cpp: "shell/result.h"
shell/store.cpp: "platform/atomic_file.h"
CASE

run_case circle_of_three 1 "3 include line(s) make a circle" <<'CASE'
config/settings.h: "session/state.h"
session/state.cpp: "audio/level.h"
audio/level.h: "config/settings.h"
base/result.h: <string>
app/run.cpp: "config/settings.h"
CASE

# A generated header's template counts as well as the sources.
run_case template_file 1 "config/build.h.in:1" <<'CASE'
config/build.h.in: "app/version.h"
app/run.cpp: "config/build.h"
CASE

# The real tree.
output=$("$check" "$(dirname "$check")/../src" 2>&1) || { echo "FAIL src: $output"; failed=1; }
[[ $failed -eq 0 ]] && echo "ok   src: $output"
exit $failed
