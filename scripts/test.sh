#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: the whole suite (GUI tests
# under their own Xvfb, with the machine's fonts and then with a second font set), the
# package as a player gets it, then the worker tests again under ThreadSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$here/build}
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
jobs=$(nproc)
# GUI tests each run their own X server and real windows; a few at a time keeps their
# timing honest on a loaded machine.
gui_jobs=$(( jobs < 4 ? jobs : 4 ))
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 300 -LE gui)
(cd "$build" && ctest --output-on-failure --parallel "$gui_jobs" --timeout 300 -L gui)
# Again with another font set, Debian's Liberation fonts alone: the windows must not
# depend on the machine's fonts. Its screenshots go to screenshots/liberation/.
# The package fonts-liberation2 is unpacked beside tests/support/fonts/liberation-only.conf,
# the only configuration that looks there, instead of being installed: the first run
# must see the machine's own fonts and nothing more. Only the tests fetch it: the build
# reaches no network.
fonts=$here/tests/support/fonts/liberation2
if ! ls "$fonts"/LiberationSans-Regular.ttf >/dev/null 2>&1; then
  fonts_tmp=$(mktemp -d)
  chmod 755 "$fonts_tmp"  # apt's download user writes into it
  if ! (cd "$fonts_tmp" && apt-get download -q fonts-liberation2 >/dev/null 2>&1); then
    if [ "$(id -u)" -eq 0 ]; then
      apt-get update -q >/dev/null
      (cd "$fonts_tmp" && apt-get download -q fonts-liberation2 >/dev/null)
    else
      echo "Cannot download fonts-liberation2; run 'sudo apt-get update' and try again." >&2
      exit 1
    fi
  fi
  dpkg-deb -x "$fonts_tmp"/fonts-liberation2_*.deb "$fonts_tmp/root"
  mkdir -p "$fonts"
  cp "$fonts_tmp"/root/usr/share/fonts/truetype/liberation2/*.ttf "$fonts"/
  rm -rf "$fonts_tmp"
fi
fontconf=$here/tests/support/fonts/liberation-only.conf
families=$(FONTCONFIG_FILE=$fontconf fc-list : family | sort -u | tr '\n' ',')
if [ "$families" != "Liberation Mono,Liberation Sans,Liberation Serif," ]; then
  echo "The Liberation font set exposes other fonts too: $families" >&2
  exit 1
fi
(cd "$build" && FONTCONFIG_FILE=$fontconf VELMORA_FONT_SET=liberation \
  ctest --output-on-failure --parallel "$gui_jobs" --timeout 300 -L gui)

# The package as a player gets it: the .deb built as it ships, lintian, the tree
# cmake --install gives, and the installed velmora started from the unpacked package in
# scratch homes, against the demo world (scripts/package-check.sh, runnable alone).
bash "$here/scripts/package-check.sh"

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
  LSAN_OPTIONS="suppressions=$here/tests/support/lsan.supp:print_suppressions=0" \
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
