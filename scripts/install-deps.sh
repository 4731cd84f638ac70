#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing quillo need.
# Does nothing (and asks no server) when every package is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config ninja-build
  # desktop shell: windows, webviews, tray
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # global shortcuts and synthetic typing
  libx11-dev libxcb1-dev libxtst-dev libxkbcommon-dev
  # microphone capture and resampling
  libpulse-dev libsamplerate0-dev
  # HTTPS, JSON, background tasks
  libcurl4-openssl-dev nlohmann-json3-dev libasio-dev
  # Unicode case mapping
  libicu-dev
  # embedded UI files (brotli tool at build time, library at run time)
  brotli libbrotli-dev
  # update signatures and unpacking
  libsodium-dev libarchive-dev
  # tray icon decoding
  libpng-dev
  # opening web addresses
  xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev curl jq
  # test certificates for the https stand-in behind the loopback proxy
  openssl
  # fuzz targets: clang with libFuzzer and the sanitizer run-times
  clang-14 libclang-rt-14-dev
  # real-component tests: X server, X tools, sound server, speech and audio tools, browser, session bus
  xvfb xdotool xclip x11-utils pulseaudio pulseaudio-utils sox espeak-ng chromium dbus dbus-x11
  # receivers of other toolkits for the typer's tests (Qt 5, GTK 4), and a terminal that
  # answers no ping
  qtbase5-dev libgtk-4-dev xterm
  # reading the rendered page of the running application through the accessibility bus
  at-spi2-core libatspi2.0-dev
  # drawing the icons (scripts/draw-icons.sh) and window pictures in tests (import)
  imagemagick
)

# The UI build needs Node.js; Debian's npm only when no node is there at all
# (a NodeSource nodejs brings its own npm and conflicts with Debian's).
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

# One dpkg-query for all: names it does not know are simply absent from its output.
declare -A installed=()
while read -r name status; do
  [[ "$status" == ii* ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for pkg in "${packages[@]}"; do
  [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done

# The UI's build tools (Vite) need Node.js 20.19 or newer; Debian 12's own nodejs is older.
check_node() {
  local version
  version=$(node --version 2>/dev/null || echo none)
  if [[ ! "$version" =~ ^v([0-9]+)\.([0-9]+) ]] ||
    ((BASH_REMATCH[1] < 20 || (BASH_REMATCH[1] == 20 && BASH_REMATCH[2] < 19))); then
    echo "install-deps: Node.js 20.19 or newer is needed for the web UI, found $version" >&2
    exit 1
  fi
}

if ((${#missing[@]} == 0)); then
  check_node
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages and no sudo; as root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
# Wait for another apt run instead of failing on its lock.
apt_opts=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install -y -qq "${missing[@]}"
check_node
