#!/usr/bin/env bash
# Builds the test suites once more under a sanitizer, in a tree of its own:
#   scripts/build-sanitized.sh address   -> build-asan/ (ASan with UBSan)
#   scripts/build-sanitized.sh thread    -> build-tsan/ (TSan)
# Only the test executables are built (no bench). Prints the tree's directory last.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  address)
    dir=build-asan
    # The unit suites and the integration suites that run no WebKit page: WebKitGTK's
    # web process cannot start under ASan here (see tests/sanitizers/README).
    targets=(test_app test_audio test_config test_history test_platform test_shell
      backend_calls_test model_download_test process_runner_test pulse_audio_test updater_test
      whisper_cli_test whisper_outcomes_test xtest_typer_test x11_hotkeys_test)
    ;;
  thread)
    dir=build-tsan
    # The suites whose code runs on several threads: recording start and stop, the level
    # loop and the post-recording tasks (audio), concurrent history add and edit (history),
    # replies and events from workers (app, shell), concurrent model downloads.
    targets=(test_app test_audio test_history test_shell model_download_test)
    ;;
  *)
    echo "usage: $0 address|thread" >&2
    exit 2
    ;;
esac

if [[ ! -f $dir/CMakeCache.txt ]]; then
  cmake -S . -B "$dir" $(command -v ninja >/dev/null && echo -G Ninja) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLO_SANITIZE="$1" >&2
fi
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}" >&2
echo "$dir"
