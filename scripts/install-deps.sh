#!/usr/bin/env bash
# Installs the Debian packages the launcher, its tests and its demo need.
# As root it installs what is missing; otherwise it prints the command to run.
# It also fetches the second font set of the GUI tests (below).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packages=(
  build-essential cmake ninja-build pkg-config
  clang-14 libclang-rt-14-dev
  libwxgtk3.2-dev libwxgtk-webview3.2-dev
  libcrypto++-dev libgmp-dev libtinyxml-dev libace-dev libcurl4-openssl-dev libssl-dev
  libx11-dev libxrandr-dev libvulkan-dev
  libarchive-dev zlib1g-dev desktop-file-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-apps x11-utils imagemagick python3 openssl valgrind fontconfig
  weston
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The GUI tests run a second time with only Debian's Liberation fonts (fonts-liberation2).
# The package is unpacked beside tests/support/fonts/liberation-only.conf, the only
# configuration that looks there, instead of being installed: the first run must see the
# machine's own fonts and nothing more.
fonts=$here/tests/support/fonts/liberation2
if ! ls "$fonts"/LiberationSans-Regular.ttf >/dev/null 2>&1; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  chmod 755 "$tmp"  # apt's download user writes into it
  if ! (cd "$tmp" && apt-get download -q fonts-liberation2 >/dev/null 2>&1); then
    if [ "$(id -u)" -eq 0 ]; then
      apt-get update -q >/dev/null
      (cd "$tmp" && apt-get download -q fonts-liberation2 >/dev/null)
    else
      echo "Cannot download fonts-liberation2; run 'sudo apt-get update' and try again." >&2
      exit 1
    fi
  fi
  dpkg-deb -x "$tmp"/fonts-liberation2_*.deb "$tmp/root"
  mkdir -p "$fonts"
  cp "$tmp"/root/usr/share/fonts/truetype/liberation2/*.ttf "$fonts"/
fi
