#!/usr/bin/env bash
# Builds the launcher, generates the demo installation under the build folder and
# starts the launcher in it, with the demo world's servers running on 127.0.0.1 for as
# long as the launcher runs. Extra arguments go to the launcher (for example nonda).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$here/build}
bash "$here/scripts/build.sh"
demo=$build/demo
python3 "$here/tools/demo/make_demo.py" --launcher "$build/Velmora.exe" --build "$build" "$demo" >/dev/null
echo "Demo installation: $demo"
export VELMORA_BUILD_DIR=$build
exec python3 "$here/tools/demoworld/demoworld.py" --installation "$demo" -- ./Velmora.exe "$@"
