#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb as it ships: the release preset (no tests, prefix /usr) with Debian's
# build flags, into build/package (or $VELMORA_PACKAGE_DIR), then cpack. Prints the
# paths of the two packages made: velmora_<version>_<arch>.deb and velmora-dbgsym_...
# CXXFLAGS, CFLAGS and LDFLAGS already in the environment are taken as they are.
# No network, no apt-get: the build's packages must be installed
# (bash scripts/install-deps.sh build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${VELMORA_PACKAGE_DIR:-${VELMORA_BUILD_DIR:-$here/build}/package}
bash "$here/scripts/install-deps.sh" --check build
if [ -z "${CXXFLAGS+set}" ]; then
  # CMake reads CFLAGS, CXXFLAGS and LDFLAGS (when the build folder is first made), not
  # CPPFLAGS: the fortify define goes in with the compiler flags, as debhelper does it.
  eval "$(cd "$here" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset release -S "$here" -B "$out" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
cmake --build "$out" --parallel "$(nproc)" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
rm -f "$out"/*.deb
(cd "$out" && cpack -G DEB >"$log" 2>&1) || { cat "$log" >&2; exit 1; }
ls "$out"/*.deb
