#!/usr/bin/env bash
# Fails when the top folders of the source tree stop forming layers: when an
# `#include "folder/..."` line makes a folder reach, directly or around a circle, a
# folder that reaches it back. Prints every include line that lies on such a circle.
# Usage: scripts/check-include-layers.sh [SRC-DIR]   (default: src)
set -euo pipefail
cd "${1:-src}"

folders=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f ')

# "file:line:text" of every quoted include whose path names a folder.
grep -rnE --include='*.h' --include='*.cpp' --include='*.in' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' . |
  awk -v folders="$folders" '
    BEGIN { n = split(folders, list, " "); for (i = 1; i <= n; i++) top[list[i]] = 1 }
    {
      where = substr($0, 3)                      # drop "./"
      split(where, path, "/"); from = path[1]
      match($0, /"[^"\/]+\//); to = substr($0, RSTART + 1, RLENGTH - 2)
      if (!(from in top) || !(to in top) || from == to) next
      reach[from, to] = 1
      edges[++m] = from SUBSEP to; lines[m] = where
    }
    END {
      for (k = 1; k <= n; k++) for (i = 1; i <= n; i++) for (j = 1; j <= n; j++)
        if (reach[list[i], list[k]] && reach[list[k], list[j]]) reach[list[i], list[j]] = 1
      bad = 0
      for (e = 1; e <= m; e++) {
        split(edges[e], ft, SUBSEP)
        if (reach[ft[2], ft[1]]) { printf "  %s -> %s, which reaches %s back: %s\n", ft[1], ft[2], ft[1], lines[e]; bad++ }
      }
      if (bad) { printf "include layers: %d include line(s) make a circle among the top folders\n", bad; exit 1 }
      printf "include layers: %d top folders, %d includes across them, no circle\n", n, m
    }'
