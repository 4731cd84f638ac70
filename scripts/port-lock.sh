# Sourced by the programs that use the one backend port the web UI is built for (`make run`,
# the idle benchmark; the test of signing in through the app's page does the same in C++):
# they take turns through a lock file in this user's runtime folder, or in a private folder
# of ours under /tmp when the session has none. Nobody else can plant a file or link there.

# Prints the folder; fails when it is not a folder of this user's alone.
port_lock_folder() {
  local dir=${XDG_RUNTIME_DIR:-}
  if [[ $dir != /* || ! -d $dir ]]; then
    dir=/tmp/quillo-$(id -u)
    mkdir -m 700 "$dir" 2>/dev/null || true
  fi
  if [[ -L $dir || ! -d $dir || $(stat -c '%u %a' "$dir") != "$(id -u) 700" ]]; then
    echo "$dir is not a folder of this user's alone (mode 700); the port lock is not taken there" >&2
    return 1
  fi
  echo "$dir"
}

# open_port_lock PORT: opens the lock file on descriptor $port_lock_fd, without locking it.
# Programs started afterwards must not inherit it (`cmd {port_lock_fd}>&-`), or one left
# running after this shell was killed would hold the lock.
open_port_lock() {
  local dir
  dir=$(port_lock_folder) || return 1
  port_lock_file=$dir/quillo-$1.lock
  if [[ -L $port_lock_file ]]; then
    echo "$port_lock_file is a link; remove it" >&2
    return 1
  fi
  exec {port_lock_fd}<>"$port_lock_file"
}
