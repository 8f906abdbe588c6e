#!/usr/bin/env bash
# Export benchmark: N (default 20) generated 12-megapixel JPEGs exported at size limit 1600 to the
# local service, by `tavlo-export` (libvips renders in process; a signature GET and the upload POST per
# photo on one kept-alive connection) next to a baseline pipeline of the usual tools doing the same
# work in the same run: per photo `curl` GETs a signature, `vipsthumbnail -s 1600x1600` renders, and
# `curl -F file=@...` uploads with a valid token (md5sum). Each side runs RUNS times, alternating;
# prints the median photos per second and peak memory (largest single process, GNU time) and ratios.
#
#   bash bench/export_bench.sh [N] [RUNS]      (uses the programs in build/apps; BUILD_DIR overrides)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-20}
runs=${2:-3}
bin=${BUILD_DIR:-build}/apps
for tool in vips vipsthumbnail curl md5sum /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "export_bench: $tool is needed"; exit 2; }
done
[ -x "$bin/tavlo-export" ] && [ -x "$bin/tavlo-localservice" ] || {
  echo "export_bench: build first (bash scripts/test.sh builds build/apps)"; exit 2; }

work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TAVLO_LIBRARY_DIR="$work/home/Library"
export TAVLO_PASSWORD_STORE=none BROWSER=true
mkdir -p "$HOME" "$work/photos"

echo "making $n noisy 4000x3000 JPEGs..."
vips gaussnoise "$work/noise.v" 4000 3000 --mean 128 --sigma 48
vips cast "$work/noise.v" "$work/grey.v" uchar
vips bandjoin "$work/grey.v $work/grey.v $work/grey.v" "$work/colour.v"
vips jpegsave "$work/colour.v" "$work/photos/photo00.jpg" --Q 92
for i in $(seq 1 $((n - 1))); do cp "$work/photos/photo00.jpg" "$(printf '%s/photos/photo%02d.jpg' "$work" "$i")"; done
echo "  $(du -h "$work/photos/photo00.jpg" | cut -f1) each"

"$bin/tavlo-localservice" --port 0 --data-dir "$work/service" --quiet >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q 'http://127.0.0.1:' "$work/service.log" && break; sleep 0.1; done
host=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/service.log" | head -1)
"$bin/tavlo-export" --library "$work/lib" library import "$work/photos" >/dev/null

cat >"$work/baseline.sh" <<'SCRIPT'
set -eu
host=$1; photos=$2; out=$3
pw=$(printf %s demo | md5sum | cut -d' ' -f1)
for f in "$photos"/*.jpg; do
  sig=$(curl -s "http://$host/api/get_api_signature.php")
  token=$(printf %s "$pw$sig" | md5sum | cut -d' ' -f1)
  vipsthumbnail "$f" -s 1600x1600 -o "$out/thumb.jpg[Q=90]"
  curl -s -o /dev/null -F "file=@$out/thumb.jpg;filename=photo.jpg" \
    "http://$host/api/post_photo_xml.php?auth_user_name=demo&api_signature=$sig&auth_token=$token&caption=photo&description=&tags=&object_latitude=0.000000&object_longitude=0.000000&latitude=0.000000&longitude=0.000000&privacy=1000"
done
SCRIPT

ours=() base=()
for r in $(seq "$runs"); do
  /usr/bin/time -f "%e %M" -o "$work/t" sh -c "echo demo | '$bin/tavlo-export' --service $host export \
      --account demo --password-stdin --size 1600 --no-open >/dev/null 2>&1"
  ours+=("$(cat "$work/t")")
  /usr/bin/time -f "%e %M" -o "$work/t" bash "$work/baseline.sh" "$host" "$work/photos" "$work"
  base+=("$(cat "$work/t")")
  echo "run $r: tavlo-export ${ours[-1]}   baseline ${base[-1]}   (seconds, peak KB)"
done
uploaded=$(curl -s "http://$host/" | grep -c '<li>' || true)
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
o_s=$(median $(printf '%s\n' "${ours[@]}" | cut -d' ' -f1)); b_s=$(median $(printf '%s\n' "${base[@]}" | cut -d' ' -f1))
o_m=$(median $(printf '%s\n' "${ours[@]}" | cut -d' ' -f2)); b_m=$(median $(printf '%s\n' "${base[@]}" | cut -d' ' -f2))
awk -v n="$n" -v os="$o_s" -v bs="$b_s" -v om="$o_m" -v bm="$b_m" 'BEGIN {
  printf "\n%-14s %10s %12s %14s\n", "", "seconds", "photos/s", "peak memory"
  printf "%-14s %10.2f %12.2f %11.1f MB\n", "tavlo-export", os, n / os, om / 1024
  printf "%-14s %10.2f %12.2f %11.1f MB\n", "baseline", bs, n / bs, bm / 1024
  printf "throughput ratio (tavlo-export / baseline): %.2f\n", bs / os
}'
echo "(the service's index lists the newest $uploaded uploads)"
