#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds into build/ (or $VELMORA_BUILD_DIR). It needs no network and
# installs nothing: a missing build package is named, with the command that installs it
# (scripts/install-deps.sh build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$here/build}
bash "$here/scripts/install-deps.sh" --check build
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# VELMORA_BUILD_TARGETS: build only these targets (blank-separated); unset: everything.
targets=()
for t in ${VELMORA_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
