#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer)
# into build/fuzz, replays every kept crash input under fuzz/crashes/, then runs each
# target for SECONDS (default 5), a few at a time:
#   bash scripts/fuzz.sh [SECONDS]
# VELMORA_FUZZ_JOBS: targets at once (default: the processors, at most 6).
# VELMORA_FUZZ_TARGETS: only these targets (blank-separated names, as in fuzz/CMakeLists.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
case $seconds in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
build=${VELMORA_FUZZ_BUILD_DIR:-$here/build/fuzz}
jobs=${VELMORA_FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && [ -z "${VELMORA_FUZZ_JOBS:-}" ] && jobs=6
bash "$here/scripts/install-deps.sh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
    -DVELMORA_BUILD_GUI=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
cmake --build "$build" --parallel "$(nproc)" --target velmora_fuzz

targets=()
if [ -n "${VELMORA_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$VELMORA_FUZZ_TARGETS"
else
  for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] && targets+=("${bin##*/fuzz_}")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets in $build/fuzz" >&2; exit 1; }

# A report stops the target; leaks count as reports.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
limits=(-timeout=10 -rss_limit_mb=2048)
out=$build/runs
mkdir -p "$out"
failed=0

# Every kept crash input must stay fixed.
for t in "${targets[@]}"; do
  kept=("$here/fuzz/crashes/$t"/*)
  [ -e "${kept[0]}" ] || continue
  if "$build/fuzz/fuzz_$t" "${limits[@]}" "${kept[@]}" >"$out/$t.replay.log" 2>&1; then
    echo "fuzz: $t: ${#kept[@]} kept crash input(s) replayed, all fixed"
  else
    echo "fuzz: $t: a kept crash input fails again:" >&2
    tail -n 40 "$out/$t.replay.log" >&2
    failed=1
  fi
done

# The corpus a run grows stays in the build folder; fuzz/corpus/ holds only the seeds.
run_one() {
  local t=$1 bin="$build/fuzz/fuzz_$1"
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  # The outer limit only catches a target that hangs outside libFuzzer's own watch.
  timeout --kill-after=10 $((seconds + 120)) "$bin" "${limits[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$out/artifacts/$t/" \
    "$out/corpus/$t" "$here/fuzz/corpus/$t" >"$out/$t.log" 2>&1
}

pids=()
names=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do
  t=${names[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -n 1)
  printf 'fuzz: %-22s %-6s %12s executions in %ss\n' "$t" "$status" "${runs:-?}" "$seconds"
  if [ "$status" != ok ]; then
    tail -n 60 "$out/$t.log" >&2
    echo "fuzz: $t: the input is in $out/artifacts/$t/; once fixed, keep it under fuzz/crashes/$t/" >&2
  fi
done
exit "$failed"
