#!/usr/bin/env bash
# Starts quillo. With a loopback http backend address built in and nothing listening there,
# the local development backend (tests/backend) is started first, so that one machine can
# sign up, dictate and see the text typed; it keeps its accounts and tables in the user's
# data directory, has no admin routes, and stops when quillo ends.
set -euo pipefail
cd "$(dirname "$0")/.."

cache_value() { sed -n "s/^$1:[A-Z]*=//p" build/CMakeCache.txt; }
url=$(cache_value QUILLO_BACKEND_URL)
model_url=$(cache_value QUILLO_MODEL_URL)

if [[ -z "${SUPABASE_URL:-}" && "$url" =~ ^http://(127\.0\.0\.1|localhost)(:([0-9]+))?/?$ ]]; then
  port=${BASH_REMATCH[3]:-80}
  # The test of the real app and the idle benchmark start their own backend on this port:
  # they wait while this run holds the lock.
  source scripts/port-lock.sh
  open_port_lock "$port"
  if ! flock -n "$port_lock_fd"; then
    echo "run: a test or benchmark of quillo is using port $port; waiting for it to end"
    flock "$port_lock_fd"
  fi
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run: starting the local development backend on $url"
    coproc backend { QUILLO_BACKEND_PORT=$port QUILLO_BACKEND_ADMIN= exec node tests/backend/server.js {port_lock_fd}>&-; }
    # Bash unsets backend_PID once the backend has ended.
    backend_pid=${backend_PID:-}
    trap 'kill "$backend_pid" 2>/dev/null || true' EXIT
    started=
    while read -r -u "${backend[0]}" line; do
      if [[ $line == listening* ]]; then started=1 && break; fi
    done
    if [[ -z $started ]]; then
      echo "run: the local development backend did not start" >&2
      exit 1
    fi

    # The model is downloaded from this backend's public storage, a folder of files.
    storage_prefix="${url%/}/storage/v1/object/public/"
    model_url=${model_url:-${storage_prefix}models/ggml-large-v3-turbo-q5_0.bin}
    if [[ $model_url == "$storage_prefix"* ]]; then
      model_file=$(realpath -m "${QUILLO_STORAGE_DIR:-tests/backend/storage}/${model_url#"$storage_prefix"}")
      if [[ ! -f $model_file ]]; then
        echo "run: no speech model is served; put $(basename "$model_file") at $model_file"
      fi
    fi
  fi
fi
# Started without the lock, like the backend: the lock ends with this script.
if [[ -n ${port_lock_fd:-} ]]; then
  build/quillo {port_lock_fd}>&-
else
  build/quillo
fi
