#!/usr/bin/env bash
# The timed fuzzing stage: builds the libFuzzer harnesses of fuzz/ with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build/fuzz and runs each for a
# bounded time on a copy of its seed corpus. A finding stops the stage with the input
# saved under build/fuzz/findings/. Without clang or its fuzzer runtime it says so and
# skips.
#   FUZZ_SECONDS   seconds per harness (default 60)
#   FUZZ_HARNESSES harnesses to run (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
harnesses=${FUZZ_HARNESSES:-"descriptor geometry host_faults image_reader plugin_properties"}
out=build/fuzz
say() { echo "fuzz: $*"; }

# Only the harnesses' own libraries are built, so the stage stays short on 2 cores.
declare -A max_len=([descriptor]=768 [geometry]=1024 [host_faults]=1024 [image_reader]=16384
                    [plugin_properties]=4096)

find_clang() {
  for v in 14 ""; do
    local cc=clang${v:+-$v} cxx=clang++${v:+-$v}
    command -v "$cxx" >/dev/null || continue
    # The fuzzer runtime and OpenMP must both be there: a tiny program proves it.
    local probe
    probe=$(mktemp -d)
    printf '#include <omp.h>\n#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return omp_get_max_threads() > 0 ? 0 : 1; }\n' >"$probe/p.cpp"
    if "$cxx" -fopenmp -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
      rm -rf "$probe"
      CC=$cc CXX=$cxx
      return 0
    fi
    rm -rf "$probe"
  done
  return 1
}

if ! find_clang; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    say "installing clang-14, libclang-rt-14-dev and libomp-14-dev"
    export DEBIAN_FRONTEND=noninteractive
    { apt-get update -qq && apt-get install -y -qq clang-14 libclang-rt-14-dev libomp-14-dev; } ||
      true
  fi
  if ! find_clang; then
    say "SKIPPED: clang with its libFuzzer, sanitizer and OpenMP runtimes is not available"
    exit 0
  fi
fi

say "building the harnesses with $CXX"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DTESSARIN_FUZZ=ON -DTESSARIN_SANITIZE=ON \
  -DTESSARIN_BUILD_TESTS=OFF -DTESSARIN_BUILD_BENCH=OFF >/dev/null
targets=()
for h in $harnesses; do targets+=("fuzz_$h"); done
cmake --build "$out" --target "${targets[@]}"

# OpenMP workers sleep as soon as a loop ends instead of spinning for 200 ms: a run is
# hundreds of short loops, and spinning workers take the cores from the fuzzer itself.
export KMP_BLOCKTIME=${KMP_BLOCKTIME:-0}
status=0
for h in $harnesses; do
  work=$out/corpus/$h
  findings=$out/findings/$h
  mkdir -p "$work" "$findings"
  log=$out/$h.log
  say "running $h for ${seconds}s"
  # New inputs go into the working copy; the committed seeds stay as they are.
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
     "$out/fuzz/fuzz_$h" "$work" "fuzz/corpus/$h" \
       -max_total_time="$seconds" -max_len="${max_len[$h]}" -timeout=25 \
       -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
       -artifact_prefix="$findings/" >"$log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    say "$h: ${execs:-?} executions (${rate:-?}/s), no finding (corpus $(ls "$work" | wc -l) inputs)"
  else
    status=1
    say "$h: FINDING; the last lines of $log:"
    tail -40 "$log"
    say "inputs that show it: $(ls "$findings")"
  fi
done
exit $status
