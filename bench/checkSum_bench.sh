#!/usr/bin/env bash
# File checksum benchmark: csGetCheckSum (through bench/checkSum_tool) next to `openssl dgst -md5` and
# `md5sum` on the same generated file (default 1 GiB) in one run, the page cache warm for all three.
# Each command runs RUNS times (default 5), alternating; prints each one's best and median wall time,
# MB/s, the digests (which must agree) and the ratio of csGetCheckSum's speed to the faster tool's.
#
#   bash bench/checkSum_bench.sh [SIZE_MIB] [RUNS]   (uses build/bench/checkSum_tool; BUILD_DIR overrides)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
runs=${2:-5}
tool=${BUILD_DIR:-build}/bench/checkSum_tool
for t in md5sum openssl python3; do
  command -v "$t" >/dev/null || { echo "checkSum_bench: $t is needed"; exit 2; }
done
[ -x "$tool" ] || { echo "checkSum_bench: build first: cmake --build build --target checkSum_tool"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/data.bin
# Incompressible content (a 1 MiB random block repeated), written once.
head -c 1048576 /dev/urandom >"$work/block"
for ((i = 0; i < size_mib; i++)); do cat "$work/block"; done >"$file"
cat "$file" >/dev/null  # warm the page cache

declare -A times
run() {  # name, command...: appends the wall time in seconds, checks the digest
  local name=$1; shift
  local start end digest
  start=$(date +%s.%N)
  digest=$("$@" | grep -o '[0-9a-f]\{32\}' | head -1)
  end=$(date +%s.%N)
  times[$name]+="$(echo "$end - $start" | bc -l) "
  echo "$digest" >>"$work/digests.$name"
}
for ((r = 0; r < runs; r++)); do
  run csGetCheckSum "$tool" "$file"
  run openssl openssl dgst -md5 "$file"
  run md5sum md5sum "$file"
done

python3 - "$size_mib" "$work" "${times[csGetCheckSum]}" "${times[openssl]}" "${times[md5sum]}" <<'PY'
import statistics, sys
size_mib, work = int(sys.argv[1]), sys.argv[2]
names = ["csGetCheckSum", "openssl", "md5sum"]
best = {}
digests = set()
for name, text in zip(names, sys.argv[3:]):
    t = sorted(float(x) for x in text.split())
    best[name] = t[0]
    digests |= set(open(f"{work}/digests.{name}").read().split())
    print(f"{name:14s} best {t[0]:.3f} s  median {statistics.median(t):.3f} s  "
          f"{size_mib * 1.048576 / t[0]:.0f} MB/s")
print("digests agree:", "yes" if len(digests) == 1 else "NO " + str(digests))
faster = min(("openssl", "md5sum"), key=lambda n: best[n])
print(f"speed ratio csGetCheckSum / {faster} (best runs): {best[faster] / best['csGetCheckSum']:.3f}")
PY
