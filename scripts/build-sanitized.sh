#!/usr/bin/env bash
# Builds the test suites once more under a sanitizer, in a tree of its own:
#   scripts/build-sanitized.sh address   -> build-asan/ (ASan with UBSan)
#   scripts/build-sanitized.sh thread    -> build-tsan/ (TSan)
# Only what the tests need is built (no bench). Prints the tree's directory last.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  address)
    dir=build-asan
    targets=(all)  # every suite, with the programs the integration suites start (no bench)
    ;;
  thread)
    dir=build-tsan
    # The suites whose code runs on several threads: recording start and stop, the level
    # loop and the post-recording tasks (audio), concurrent history add and edit (history),
    # replies and events from workers (app, shell), concurrent model downloads and their
    # waiting callers (model), the download through a proxy.
    targets=(test_app test_audio test_history test_shell test_model model_download_test http_proxy_test)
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
