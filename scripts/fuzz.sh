#!/usr/bin/env bash
# Builds every libFuzzer target in fuzz/ with clang under ASan + UBSan (in build-fuzz/) and runs each
# for a bounded time on a scratch copy of its committed seed corpus. Fails on the first finding.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]     default 45 s, every target
# The mutations follow a fixed seed (FUZZ_SEED, default 1), so that a run repeats what an earlier run
# on the same code explored; FUZZ_SEED=0 takes a fresh random seed for exploring further.
# FUZZ_SKIP="name_fuzz ..." leaves targets out (each is named in the output).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
secs=${1:-45}
seed=${FUZZ_SEED:-1}
shift || true
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_FUZZ=ON -DTAVLO_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
total=0
summary=()
for t in "${targets[@]}"; do
  if [[ " ${FUZZ_SKIP:-} " == *" $t "* ]]; then
    echo "fuzz: $t left out (FUZZ_SKIP)"
    continue
  fi
  name=${t%_fuzz}
  mkdir -p "$scratch/$name" "fuzz/corpus/$name"
  log="$scratch/$name.log"
  # New inputs go to the scratch folder; the committed corpus is only read. A crash input is
  # written to build-fuzz/ so that it can become a regression test.
  if ! (cd build-fuzz && "./fuzz/$t" -max_total_time="$secs" -seed="$seed" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 "$scratch/$name" "../fuzz/corpus/$name") >"$log" 2>&1; then
    tail -60 "$log"
    echo "fuzz: $t found a fault (input saved in build-fuzz/)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  total=$((total + ${runs:-0}))
  summary+=("$(printf '%-28s %12s executions' "$t" "${runs:-0}")")
  echo "${summary[-1]}"
done
echo "fuzz: ${#summary[@]} targets, $total executions, no finding"
