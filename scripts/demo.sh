#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the launcher and the demo's tools, makes the demo installation under the build
# folder (once: later runs keep it, with its settings and accounts, unless --fresh is
# given) and starts the launcher in it, with the demo world's servers running on
# 127.0.0.1 until the last launcher has ended. --verbose lets the demo world say where
# its servers listen and what they log. Other arguments go to the launcher (for example
# nonda).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$here/build}
fresh=0
world=()
args=()
for a in "$@"; do
  case "$a" in
    --fresh) fresh=1 ;;
    --verbose) world+=(--verbose) ;;
    *) args+=("$a") ;;
  esac
done
bash "$here/scripts/install-deps.sh" build runtime
# Only what the demo runs: the launcher with its window module, the support tool beside
# it, and the signer that signs the installation.
# The build speaks only when it fails.
mkdir -p "$build"
if ! VELMORA_BUILD_TARGETS="Velmora.exe velmora-support velmora-signer" bash "$here/scripts/build.sh" \
    >"$build/demo-build.log" 2>&1; then
  cat "$build/demo-build.log" >&2
  exit 1
fi
demo=$build/demo
keep=(--keep)
[ "$fresh" = 1 ] && keep=()
# Stripped as shipped, the debug information kept in the build folder, where gdb finds
# it by build id (gdb -iex "set debug-file-directory $build/demo-debug" ...).
python3 "$here/tools/demo/make_demo.py" --launcher "$build/Velmora.exe" --build "$build" --strip "$build/demo-debug" \
  "${keep[@]}" "$demo" >/dev/null
echo "Demo installation: $demo"
echo "Launcher log: $demo/client/Velmora.err. To quit: close the launcher's window (or press Ctrl-C here)."
export VELMORA_BUILD_DIR=$build
exec python3 "$here/tools/demoworld/demoworld.py" --installation "$demo" "${world[@]}" -- ./Velmora.exe "${args[@]}"
