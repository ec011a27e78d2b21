#!/bin/bash
# Sets up the machine (tools/setup.sh), builds everything, and runs every
# test: the native build under AddressSanitizer and UndefinedBehaviorSanitizer
# with short fuzzing runs, its 32-bit x86 build under qemu-i386-static, then
# the 64-bit and the 32-bit Windows builds' tests under Wine, headless, each
# in a throw-away prefix of its own, and a quick run of the benchmark script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=$(nproc)
started=$SECONDS
phase() { echo "== $1 (at $((SECONDS - started)) s)"; }

phase "set-up for the native build"
bash "$root/tools/setup.sh" --native
# The rest of the set-up (on a fresh machine mostly the unpacking of the
# Windows toolchains and Wine, one core's work) goes on beside the native
# build, which needs none of it.
setup_log="$root/build-setup.log"
bash "$root/tools/setup.sh" > "$setup_log" 2>&1 &
setup_pid=$!
trap 'wait "$setup_pid" 2>/dev/null || true' EXIT

phase "native build (sanitizers), the rest of the set-up beside it (log: build-setup.log)"
cmake -S "$root" -B "$root/build-native" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-native" -j "$jobs"
ctest --test-dir "$root/build-native" --output-on-failure -j "$jobs"
phase "waiting for the set-up"
wait "$setup_pid" || { tail -60 "$setup_log"; exit 1; }
wine_tests() {  # BUILD: its tests under Wine, headless, in its own prefix
  (
    source "$root/tools/wine_env.sh" "$1" "${RIZEZUVU_DISPLAY:-null}"
    wine_prefix_init
    wine_server_start
    # The desktop is up, with no test's output, before any test starts a
    # window: a desktop that a test's program brought up would hold that
    # test's output open for as long as a keeper started later kept it.
    wine_keep_desktop_start "$1"
    trap 'wine_keep_desktop_stop; wine_server_stop' EXIT
    # Two more tests than cores: the end-to-end suites (three prefixes)
    # spend most of their time waiting on Wine, so the release command's
    # build fits beside them.
    ctest --test-dir "$1" --output-on-failure -j "$((jobs + 2))" --timeout 900
  )
}

build64="$root/build"
build32="$root/build-i686"
phase "x86_64 Windows build"
cmake -S "$root" -B "$build64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build64" -j "$jobs"

# The 64-bit tests mostly wait on Wine, msiexec and the holds they stage:
# what needs only the processor goes on beside them, niced so that it takes
# only the time they leave, each job in a log of its own: the short fuzzing
# runs, the 32-bit logic (built, then run), the 32-bit Windows build, and
# the benchmark script's quick run (only the 64-bit build; its own prefix
# and server). Side by side, not in line: a fuzzing run is as long as it is
# given however busy the machine. Where the 32-bit Windows build's tests
# run, they go on beside the 64-bit ones as soon as their build is made,
# not niced: they wait on Wine as much.
native32_log="$root/build-beside.log"
i686_log="$build32/beside-build.log"
fuzz_log="$root/build-native/fuzz.log"
bench_log="$build64/bench/quick.log"
mkdir -p "$build64/bench"
# Nothing of the 32-bit Windows build ships (the release command builds the
# 64-bit program): it goes without debug information (cmake/windows.cmake).
cmake -S "$root" -B "$build32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
  -DRIZEZUVU_NO_DEBUG_INFO=ON >/dev/null
runs32=true
(source "$root/tools/wine_env.sh" "$build32" && wine_runs_32bit) || runs32=false
native32_tests() {
  set -eo pipefail
  # The same logic as 32-bit x86 (size_t and long of 4 bytes, as in the i686
  # Windows build), linked statically and run as it is where this kernel
  # starts 32-bit programs, otherwise under qemu-i386-static named by the
  # toolchain file (no binfmt handler is registered). The journal's model
  # test takes its first 50 runs here: the full 150 take over a minute under
  # the emulator, and the 64-bit build runs all 150 (the same scenarios:
  # each is drawn from its seed alone).
  phase "32-bit native build (UBSan traps)"
  cmake -S "$root" -B "$root/build-native32" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/native-i386.cmake" -DRIZEZUVU_I386_RUNS_HERE=$runs32 >/dev/null
  cmake --build "$root/build-native32" -j "$jobs"
  if $runs32; then phase "32-bit native tests"; else phase "32-bit native tests under qemu-i386-static"; fi
  RIZEZUVU_MODEL_RUNS=50 ctest --test-dir "$root/build-native32" --output-on-failure -j "$jobs"
}
i686_build() {
  set -eo pipefail
  # Where this kernel can't start 32-bit programs (and so Wine's 32-bit
  # loader can't either), the program alone is built, so that every line of
  # it (the Windows layer too) compiles clean as 32-bit code (warnings are
  # errors), and nothing of it is run: the release program adds one file to
  # it, and ovpack's logic is built and run as 32-bit code under qemu.
  # Otherwise it builds what its tests use (every build's default targets:
  # the benchmarks' floors are not among them).
  local targets=()
  $runs32 || targets=(--target RIZezuvu)
  phase "i686 Windows build"
  cmake --build "$build32" -j "$jobs" "${targets[@]}"
}
# beside FUNCTION: runs that function niced in the background, its phases
# timed from the command's start.
beside() {
  local offset=$((SECONDS - started))
  nice -n 15 bash -c "$(declare -f "$1")
phase() { echo \"== \$1 (at \$((SECONDS + $offset)) s)\"; }
root='$root' build32='$build32' jobs=$jobs runs32=$runs32; $1"
}
phase "beside the x86_64 tests: fuzzing (log: build-native/fuzz.log), the 32-bit logic (log: build-beside.log), the i686 build (log: build-i686/beside-build.log), the benchmark script's --quick run (figures not asserted; log: build/bench/quick.log)"
beside native32_tests > "$native32_log" 2>&1 &
native32_pid=$!
if $runs32; then
  # Its tests need only their own build and prefix, and wait on Wine as the
  # 64-bit ones do: built and run beside them, at their priority, rather
  # than after them.
  ( i686_build && phase "i686 tests under Wine" && wine_tests "$build32" ) > "$i686_log" 2>&1 &
else
  beside i686_build > "$i686_log" 2>&1 &
fi
i686_pid=$!
nice -n 15 bash "$root/tools/fuzz.sh" 10 > "$fuzz_log" 2>&1 &
fuzz_pid=$!
nice -n 15 bash "$root/tools/benchmark.sh" --quick > "$bench_log" 2>&1 &
bench_pid=$!
# A later step that fails still lets them end (and the benchmark stop its
# Wine server) before the command does.
trap 'wait "$native32_pid" "$i686_pid" "$fuzz_pid" "$bench_pid" 2>/dev/null || true' EXIT

phase "x86_64 tests under Wine"
wine_tests "$build64"

if $runs32; then
  phase "waiting for the i686 build and its tests under Wine (log: build-i686/beside-build.log)"
  wait "$i686_pid" || { tail -80 "$i686_log"; exit 1; }
  grep '^== \|tests passed\|Total Test time' "$i686_log" | sed 's/^== //; s/^/   (beside) /'
else
  phase "waiting for the i686 build"
  wait "$i686_pid" || { tail -60 "$i686_log"; exit 1; }
  grep '^== ' "$i686_log" | sed 's/^== /   (beside) /'
  phase "i686 tests skipped: this kernel runs no 32-bit programs"
fi
phase "waiting for fuzzing and the 32-bit logic"
wait "$fuzz_pid" || { tail -60 "$fuzz_log"; exit 1; }
sed 's/^/   (fuzzing) /' "$fuzz_log"
wait "$native32_pid" || { tail -60 "$native32_log"; exit 1; }
grep '^== ' "$native32_log" | sed 's/^== /   (beside) /'
phase "waiting for the benchmark script"
wait "$bench_pid" || { tail -40 "$bench_log"; exit 1; }
phase "done"
