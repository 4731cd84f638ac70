#!/usr/bin/env bash
# Runs every test suite, even after one of them fails, and ends with one line
# "N passed, N failed" summed over all suites. Exits non-zero on any failure.
# Each suite's output is also kept in build/test-output/.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

out=$PWD/build/test-output
mkdir -p "$out"
jobs=$(nproc)

total_passed=0
total_failed=0
timings=()
failures=()  # "suite: test" for each failed test, repeated at the end where a CI log's tail shows it

# clock_start, then clock_stop STAGE: prints the stage's wall-clock time and its CPU time
# (user+sys of the processes it waited for, as `times` counts them) and keeps both for the
# summary, so that a CI log shows where the time goes on its machine. `times` must run in
# this shell: a subshell counts only its own children.
cpu_centiseconds() {
  awk 'function s(t, a) { split(t, a, /[ms]/); return a[1] * 60 + a[2] }
       NR == 2 { printf "%d", (s($1) + s($2)) * 100 }' "$out/times.txt"  # line 2: the children's
}
clock_start() {
  clock_wall=$SECONDS
  times >"$out/times.txt"
  clock_cpu=$(cpu_centiseconds)
}
clock_stop() {
  times >"$out/times.txt"
  local wall=$((SECONDS - clock_wall)) cpu=$((($(cpu_centiseconds) - clock_cpu + 50) / 100))
  local line
  line=$(printf '%-22s %5d s wall, %5d s CPU' "$1" "$wall" "$cpu")
  echo "== time $line"
  timings+=("$line")
}

# failed_named SUITE COMMAND...: each line COMMAND prints names a failed test, for the summary.
failed_named() {
  local suite=$1 name
  shift
  while IFS= read -r name; do
    [[ -n $name ]] && failures+=("$suite: $name")
  done < <("$@")
}

# record SUITE PASSED FAILED SKIPPED
record() {
  echo "== $1: $2 passed, $3 failed, $4 skipped"
  total_passed=$((total_passed + $2))
  total_failed=$((total_failed + $3))
}

# run_ctest [SUITE DIR [CTEST ARGS...]]: the CTest suites of one build tree.
run_ctest() {
  local suite=${1:-ctest} dir=${2:-build}
  shift 2 2>/dev/null || true
  local log=$out/$suite.log
  if [[ ! -f $dir/CTestTestfile.cmake ]]; then
    echo "$suite: $dir/ holds no configured project (run make build)" | tee "$log"
    record "$suite" 0 1 0
    return
  fi
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}

  if grep -q '^No tests were found' "$log"; then
    record "$suite" 0 $((status == 0 ? 0 : 1)) 0
    return
  fi
  # "83% tests passed, 2 tests failed out of 12"
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z "$summary" ]]; then
    record "$suite" 0 1 0   # ended before its summary
    return
  fi
  local failed total skipped disabled
  failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  # The total includes skipped tests but not disabled ones.
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")
  disabled=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Disabled\)$' "$log")
  ((status != 0 && failed == 0)) && failed=1
  failed_named "$suite" sed -nE '/^The following tests FAILED:/,$ s/^[[:space:]]+[0-9]+ - (.+) \([^)]*\)$/\1/p' "$log"
  record "$suite" $((total - failed - skipped)) "$failed" $((skipped + disabled))
}

# The C++ suites once more under a sanitizer (scripts/build-sanitized.sh builds only some
# of the test executables: the others' placeholders are left out). Any report ends the
# test that made it, and so fails it.
run_sanitized() {
  local kind=$1 suite=$2 dir
  local supp=$PWD/tests/sanitizers
  clock_start
  scripts/build-sanitized.sh "$kind" >"$out/$suite-dir.txt" 2>"$out/$suite-build.log"
  local built=$?
  clock_stop "$suite build"
  if ((built != 0)); then
    tail -n 30 "$out/$suite-build.log"
    echo "$suite: the build failed (log: $out/$suite-build.log)"
    record "$suite" 0 1 0
    return
  fi
  dir=$(tail -n 1 "$out/$suite-dir.txt")
  clock_start
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp \
    run_ctest "$suite" "$dir" -E '_NOT_BUILT'
  clock_stop "$suite run"
}

# Each fuzz target's run counts as one test (scripts/run-fuzz.sh sets how long).
run_fuzz() {
  local log=$out/fuzz.log
  scripts/run-fuzz.sh 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local passed failed
  passed=$(grep -cE '^fuzz [a-z_]+: passed' "$log")
  failed=$(grep -cE '^fuzz [a-z_]+: failed' "$log")
  ((status != 0 && failed == 0)) && failed=1
  failed_named fuzz sed -nE 's/^fuzz ([a-z_]+): failed.*/\1/p' "$log"
  record fuzz "$passed" "$failed" 0
}

ui_has_tests() {
  [[ -f ui/package.json ]] &&
    node -e 'process.exit(require("./ui/package.json").scripts?.test ? 0 : 1)' 2>/dev/null &&
    [[ -n "$(find ui/src -name '*.test.*' -print -quit 2>/dev/null)" ]]
}

# run_vitest SUITE PROJECT: one project of ui/vite.config.ts (unit, or flows in Chromium).
run_vitest() {
  local suite=$1 project=$2
  local log=$out/$suite.log json=$out/$suite.json
  rm -f "$json"
  (cd ui && npm test --silent -- --project "$project" --reporter=default --reporter=json \
    --outputFile.json="$json") 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}

  local counts
  # A file that fails to load has no failed test of its own: it counts as one failure.
  if ! counts=$(node -e '
      const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      const broken = r.testResults.filter(f => f.status === "failed" &&
        !f.assertionResults.some(a => a.status === "failed"));
      console.log(r.numPassedTests, r.numFailedTests + broken.length, r.numPendingTests + r.numTodoTests);
      const rel = (f) => require("path").relative(process.cwd(), f.name);
      for (const f of broken) console.log(rel(f) + " (did not load)");
      for (const f of r.testResults)
        for (const a of f.assertionResults) if (a.status === "failed") console.log(rel(f) + " > " + a.fullName);
    ' "$json" 2>/dev/null); then
    failed_named "$suite" echo "no report"
    record "$suite" 0 1 0   # ended before writing its report
    return
  fi
  local passed failed skipped
  read -r passed failed skipped <<<"$(head -n 1 <<<"$counts")"
  failed_named "$suite" tail -n +2 <<<"$counts"
  ((status != 0 && failed == 0)) && failed=1
  record "$suite" "$passed" "$failed" "$skipped"
}

# node's test runner (TAP) for the local development backend.
run_node_tests() {
  local log=$out/backend-node.log
  (cd tests/backend && node --test --test-reporter=tap test/) 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local passed failed
  passed=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$log" | tail -n 1)
  failed=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$log" | tail -n 1)
  if [[ -z "$passed" || -z "$failed" ]]; then
    record backend-node 0 1 0
    return
  fi
  ((status != 0 && failed == 0)) && failed=1
  failed_named backend-node sed -nE 's/^[[:space:]]*not ok [0-9]+ - (.*)$/\1/p' "$log"
  record backend-node "$passed" "$failed" 0
}

# stage NAME COMMAND...: a suite timed as a whole.
stage() {
  local name=$1
  shift
  clock_start
  "$@"
  clock_stop "$name"
}

# The build first: without it no C++ suite can run.
clock_start
make --no-print-directory build 2>&1 | tee "$out/build.log"
built=${PIPESTATUS[0]}
clock_stop build
if ((built != 0)); then
  record build 0 1 0
  echo "$total_passed passed, $total_failed failed"
  exit 1
fi

stage ctest run_ctest
run_sanitized address ctest-asan
run_sanitized thread ctest-tsan
stage fuzz run_fuzz
stage backend-node run_node_tests
if ui_has_tests; then
  stage vitest run_vitest vitest unit
  stage "browser flows" run_vitest flows flows
fi

echo "== stage times on $(nproc) processors:"
printf '   %s\n' "${timings[@]}"
if ((${#failures[@]} > 0)); then
  echo "== failed:"
  printf '   %s\n' "${failures[@]}"
fi
echo "$total_passed passed, $total_failed failed"
((total_failed == 0))
