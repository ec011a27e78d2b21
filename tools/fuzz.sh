#!/bin/bash
# Fuzzes the native targets with libFuzzer, each for the given time, with the
# configuration's dictionary and the seeds in tests/fuzz/seeds, and prints
# how many inputs each ran clean. Without names, every target: each
# tests/fuzz/fuzz_NAME.cpp is one (cmake/native.cmake builds them by that rule).
#   tools/fuzz.sh [SECONDS-PER-TARGET] [TARGET ...]
# Needs the native build (tools/run_tests.sh makes it in build-native/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
build="$root/build-native"
cmake --build "$build" --target "${targets[@]}" >/dev/null
# One target's run; its line is printed when it ends.
fuzz_one() {
  local target="$1" corpus="$build/corpus/$1" log="$build/corpus/$1.log" runs
  local seeds=()
  mkdir -p "$corpus"
  case "$target" in
    fuzz_config_*) seeds=("$root/tests/fuzz/seeds/config") ;;
    fuzz_journal_record) seeds=("$root/tests/fuzz/seeds/journal") ;;
    fuzz_manifest) seeds=("$root/tests/fuzz/seeds/manifest") ;;
    fuzz_authenticode) seeds=("$root/tests/fuzz/seeds/authenticode") ;;
  esac
  # Inputs up to 64 KiB reach the nesting and attribute limits.
  "$build/$target" -max_total_time="$seconds" -max_len=65536 -dict="$root/tests/fuzz/config.dict" \
    -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1 || { tail -40 "$log"; return 1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$target: $runs inputs in ${seconds} s, no failure"
}
# As many targets at a time as there are cores: each still gets its time.
pids=()
failed=0
for target in "${targets[@]}"; do
  if [ ${#pids[@]} -ge "$(nproc)" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
  fuzz_one "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
