#!/usr/bin/env bash
# Starts quillo. With the built-in local backend address and nothing listening there, the
# local development backend (tests/backend) is started first, so that one machine can
# sign up, dictate and see the text typed; it stops when quillo ends.
set -euo pipefail
cd "$(dirname "$0")/.."

url=$(sed -n 's/^QUILLO_BACKEND_URL:STRING=//p' build/CMakeCache.txt)
backend_pid=
if [[ "${url:-}" == "http://127.0.0.1:54321" && -z "${SUPABASE_URL:-}" ]] &&
  ! (exec 3<>/dev/tcp/127.0.0.1/54321) 2>/dev/null; then
  echo "run: starting the local development backend on $url"
  node tests/backend/server.js &
  backend_pid=$!
  trap 'kill "$backend_pid" 2>/dev/null || true' EXIT
fi
build/quillo
