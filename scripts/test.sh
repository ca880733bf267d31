#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite (GUI tests
# under their own Xvfb, with the machine's fonts and then with a second font set), then
# the worker tests again under ThreadSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$here/build}
bash "$here/scripts/build.sh"
jobs=$(nproc)
# GUI tests each run their own X server and real windows; a few at a time keeps their
# timing honest on a loaded machine.
gui_jobs=$(( jobs < 4 ? jobs : 4 ))
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 300 -LE gui)
(cd "$build" && ctest --output-on-failure --parallel "$gui_jobs" --timeout 300 -L gui)
# Again with another font set, Debian's Liberation fonts alone: the windows must not
# depend on the machine's fonts. Its screenshots go to screenshots/liberation/.
fontconf=$here/tests/support/fonts/liberation-only.conf
families=$(FONTCONFIG_FILE=$fontconf fc-list : family | sort -u | tr '\n' ',')
if [ "$families" != "Liberation Mono,Liberation Sans,Liberation Serif," ]; then
  echo "The Liberation font set exposes other fonts too: $families" >&2
  exit 1
fi
(cd "$build" && FONTCONFIG_FILE=$fontconf VELMORA_FONT_SET=liberation \
  ctest --output-on-failure --parallel "$gui_jobs" --timeout 300 -L gui)

# --- Wayland: the windows under a private Weston (GDK_BACKEND=wayland). Each test starts
# its own compositor by process id and waits for its socket: the X11 backend inside the
# test's Xvfb gives the keyboard for a whole login, and the headless backend, which has
# no input devices, must not crash the launcher.
if ! command -v weston >/dev/null; then
  echo "weston is missing; run scripts/install-deps.sh" >&2
  exit 1
fi
(cd "$build" && ctest --output-on-failure --parallel "$gui_jobs" --timeout 300 -R '^WaylandGui\.')
# --- end of the Wayland stage

tsan=$build/tsan
cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON -DVELMORA_BUILD_GUI=OFF >/dev/null
cmake --build "$tsan" --parallel "$jobs" --target velmora_tsan_tests
(cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure --parallel "$jobs" --timeout 300 -L worker)

# The non-GUI suite again under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer. Every process writes its reports to the folder below, the
# launchers and tools the tests start included, so none can pass unseen.
asan=$build/asan
cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_ASAN=ON -DVELMORA_BUILD_GUI=OFF >/dev/null
cmake --build "$asan" --parallel "$jobs"
reports=$asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
asan_status=0
(cd "$asan" && ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:log_path=$reports/asan" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
  ctest --output-on-failure --parallel "$jobs" --timeout 300 -LE gui) || asan_status=$?
if [ -n "$(ls -A "$reports")" ]; then
  echo "Sanitizer reports:" >&2
  for r in "$reports"/*; do echo "== $r" >&2; cat "$r" >&2; done
  exit 1
fi
[ "$asan_status" -eq 0 ] || exit "$asan_status"

# Every fuzz target briefly, so they keep building and every kept crash input stays fixed.
VELMORA_FUZZ_BUILD_DIR=$build/fuzz bash "$here/scripts/fuzz.sh" "${VELMORA_FUZZ_SECONDS:-15}"
