#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages of the launcher, by group:
#   build    what the build needs (the product, its installation template, man pages)
#   test     what the tests, the sanitizer and fuzz stages and the package's checks need
#   runtime  what the installed launcher and the demo installation run with
#   bash scripts/install-deps.sh [--check] [GROUP...]     (no GROUP: all three)
# As root it installs what is missing; otherwise, or with --check, it installs nothing
# and prints the command to run, with exit status 1 when something is missing.
set -euo pipefail

build=(
  build-essential
  cmake
  ninja-build
  pkg-config
  python3
  help2man
  libwxgtk3.2-dev
  libwxgtk-webview3.2-dev
  libcrypto++-dev
  libgmp-dev
  libtinyxml-dev
  libace-dev
  libcurl4-openssl-dev
  libssl-dev
  libx11-dev
  libxrandr-dev
  libvulkan-dev
  libarchive-dev
  zlib1g-dev
)
test=(
  clang-14
  libclang-rt-14-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  desktop-file-utils
  libglib2.0-bin
  xvfb
  xdotool
  x11-apps
  x11-utils
  weston
  imagemagick
  openssl
  valgrind
  fontconfig
  dpkg-dev
  lintian
  appstream
  man-db
  file
  bash-completion
)
runtime=(
  python3
  xdg-utils
)

check=0
groups=()
for a in "$@"; do
  case $a in
    --check) check=1 ;;
    build | test | runtime) groups+=("$a") ;;
    *) echo "usage: $0 [--check] [build|test|runtime]..." >&2; exit 2 ;;
  esac
done
[ ${#groups[@]} -gt 0 ] || groups=(build test runtime)
packages=()
for g in "${groups[@]}"; do
  declare -n list=$g
  packages+=("${list[@]}")
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# The same package in two groups is named once.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
if [ "$check" = 1 ] || [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
