#!/usr/bin/env bash
# Export benchmark: `tavlo-export` exporting to the local service, each row next to its baseline in
# the same run, RUNS times alternating (ours, baseline, ours, ...); prints for each row the median
# seconds of both sides, their ratio and the peak memory (largest single process, GNU time).
#
# Rows (all by default; name some to run only those):
#   noisy   N (default 20) noisy 12-megapixel JPEGs at size limit 1600 vs a pipeline of the usual tools
#           doing the same work: per photo `curl` GETs a signature, `vipsthumbnail -s 1600x1600`
#           renders, and `curl -F file=@...` uploads with a valid token (md5sum)
#   render  the same export vs one process doing only libvips' thumbnail + JPEG save of the same
#           photos one after another (bench/renderOnly_tool)
#   real    30 camera-like photos (12 megapixels of textured content, progressive, about 4.6 MB
#           each, saved with `vips jpegsave --interlace`) at 1600 vs the pipeline
#   own     the same 30 photos at size "own" vs uploading the original files with `curl -F`
#   small   100 small photos (640 x 480) at 1600 vs the render-only process
#   memory  peak memory of exporting 1, 3 and 30 of the camera-like photos at 1600
#   big     peak memory of exporting one 95 MB JPEG at size "own", against the file's size
#
#   bash bench/export_bench.sh [RUNS] [ROW ...]     (RUNS default 3)
#   BUILD_DIR=...  where apps/ are (default build); TOOL_DIR=... where renderOnly_tool is (default
#   $BUILD_DIR/bench; configure with -DTAVLO_BENCH=ON). N=... photos of the noisy row.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(noisy render real own small memory big)
n=${N:-20}
bin=${BUILD_DIR:-build}/apps
tool=${TOOL_DIR:-${BUILD_DIR:-build}/bench}/renderOnly_tool
for t in vips vipsthumbnail curl md5sum /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "export_bench: $t is needed"; exit 2; }
done
[ -x "$bin/tavlo-export" ] && [ -x "$bin/tavlo-localservice" ] || {
  echo "export_bench: build first (bash scripts/test.sh builds build/apps)"; exit 2; }
[ -x "$tool" ] || { echo "export_bench: build $tool (-DTAVLO_BENCH=ON, target renderOnly_tool)"; exit 2; }
bin=$(cd "$bin" && pwd); tool=$(cd "$(dirname "$tool")" && pwd)/renderOnly_tool

work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TAVLO_LIBRARY_DIR="$work/home/Library"
export TAVLO_PASSWORD_STORE=none BROWSER=true
mkdir -p "$HOME"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   tavlo-export: $bin"

# --- photos ----------------------------------------------------------------------------------------
noisy_photos() {  # distinct noise per photo: the library leaves out files it holds already
  mkdir -p "$work/noisy"
  for i in $(seq 1 "$n"); do
    vips gaussnoise "$work/n.v" 4000 3000 --mean 128 --sigma 48 --seed "$i"
    vips cast "$work/n.v" "$work/g.v" uchar
    vips bandjoin "$work/g.v $work/g.v $work/g.v" "$work/c.v"
    vips jpegsave "$work/c.v" "$(printf '%s/noisy/photo%03d.jpg' "$work" "$i")" --Q 92
  done
  rm -f "$work"/*.v
}
texture() {  # textured colour content: blotches, fine grain and sensor noise (W H into $work/base.v)
  vips gaussnoise "$work/t1.v" "$1" "$2" --mean 0 --sigma 400 --seed 11
  vips gaussblur "$work/t1.v" "$work/b1.v" 12
  vips gaussnoise "$work/t2.v" "$1" "$2" --mean 0 --sigma 60 --seed 12
  vips gaussblur "$work/t2.v" "$work/b2.v" 1.5
  vips gaussnoise "$work/t3.v" "$1" "$2" --mean 128 --sigma 5 --seed 13
  vips add "$work/b1.v" "$work/b2.v" "$work/s1.v"
  vips add "$work/s1.v" "$work/t3.v" "$work/s2.v"
  vips linear "$work/s2.v" "$work/r.v" 1 0
  vips linear "$work/s2.v" "$work/g.v" 0.8 10
  vips linear "$work/s2.v" "$work/b.v" 1.1 " -15"
  vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/rgb.v"
  vips cast "$work/rgb.v" "$work/base.v" uchar
  rm -f "$work"/t?.v "$work"/b?.v "$work"/s?.v "$work"/[rgb].v "$work/rgb.v"
}
real_photos() {  # 30 different crops of one texture, progressive as cameras and phones write them
  mkdir -p "$work/real"
  texture 4300 3300
  for i in $(seq 1 30); do
    vips crop "$work/base.v" "$work/crop.v" $((i * 9)) $((i * 7)) 4000 3000
    vips jpegsave "$work/crop.v" "$(printf '%s/real/photo%03d.jpg' "$work" "$i")" --Q 92 --interlace
  done
  mkdir -p "$work/real1" && cp "$work/real/photo001.jpg" "$work/real1/"
  rm -f "$work/crop.v"
}
small_photos() {
  mkdir -p "$work/small"
  [ -f "$work/base.v" ] || texture 4300 3300
  for i in $(seq 1 100); do
    vips crop "$work/base.v" "$work/crop.v" $(((i % 10) * 360)) $(((i / 10) * 280)) 640 480
    vips jpegsave "$work/crop.v" "$(printf '%s/small/photo%03d.jpg' "$work" "$i")" --Q 90
  done
  rm -f "$work/crop.v"
}
big_photo() {  # about 95 MB: 47 megapixels of independent colour noise at quality 95
  mkdir -p "$work/big"
  for s in 1 2 3; do vips gaussnoise "$work/n$s.v" 8000 5900 --mean 128 --sigma 60 --seed "$s"; done
  vips bandjoin "$work/n1.v $work/n2.v $work/n3.v" "$work/c.v"
  vips cast "$work/c.v" "$work/u.v" uchar
  vips jpegsave "$work/u.v" "$work/big/big.jpg" --Q 95
  rm -f "$work"/*.v
}

# --- the service and the two sides -----------------------------------------------------------------
"$bin/tavlo-localservice" --port 0 --data-dir "$work/service" --quiet >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q 'http://127.0.0.1:' "$work/service.log" && break; sleep 0.1; done
host=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/service.log" | head -1)

library() {  # a library of the photos in folder $1 (once)
  [ -d "$work/lib-$1" ] || "$bin/tavlo-export" --library "$work/lib-$1" library import "$work/$1" >/dev/null
}
ours() {  # export library $1 at size $2
  echo demo | "$bin/tavlo-export" --library "$work/lib-$1" --service "$host" export --account demo \
    --password-stdin --size "$2" --no-open --force >/dev/null 2>&1
}
cat >"$work/pipeline.sh" <<'SCRIPT'
# pipeline.sh HOST FOLDER SIZE|own OUT: per photo a signature, a render (unless own), an upload
set -eu
host=$1; photos=$2; size=$3; out=$4
pw=$(printf %s demo | md5sum | cut -d' ' -f1)
for f in "$photos"/*.jpg; do
  sig=$(curl -s "http://$host/api/get_api_signature.php")
  token=$(printf %s "$pw$sig" | md5sum | cut -d' ' -f1)
  if [ "$size" = own ]; then up=$f; else
    vipsthumbnail "$f" -s "${size}x${size}" -o "$out/thumb.jpg[Q=90]"; up=$out/thumb.jpg
  fi
  curl -s -o /dev/null -F "file=@$up;filename=photo.jpg" \
    "http://$host/api/post_photo_xml.php?auth_user_name=demo&api_signature=$sig&auth_token=$token&caption=photo&description=&tags=&object_latitude=0.000000&object_longitude=0.000000&latitude=0.000000&longitude=0.000000&privacy=1000"
done
SCRIPT
pipeline() { bash "$work/pipeline.sh" "$host" "$work/$1" "$2" "$work"; }
render_only() { "$tool" --size "$2" "$work/$1"/*.jpg >/dev/null; }
export bin work host tool
export -f ours pipeline render_only
timed() {  # timed OUTVAR FUNCTION ARGS...: "seconds peakKB" (peak of the largest process)
  local var=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/t" bash -c '"$@"' timed "$@"
  printf -v "$var" '%s' "$(tail -1 "$work/t")"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# compare NAME FOLDER SIZE BASELINE: RUNS alternating runs of ours and the baseline, then one line
compare() {
  local name=$1 folder=$2 size=$3 baseline=$4 o b os=() bs=() om=() bm=()
  library "$folder"
  for r in $(seq "$runs"); do
    timed o ours "$folder" "$size"; os+=("${o% *}"); om+=("${o#* }")
    timed b "$baseline" "$folder" "$size"; bs+=("${b% *}"); bm+=("${b#* }")
  done
  awk -v name="$name" -v os="$(median "${os[@]}")" -v bs="$(median "${bs[@]}")" \
      -v om="$(median "${om[@]}")" -v bm="$(median "${bm[@]}")" -v runs="$runs" -v base="$baseline" 'BEGIN {
    printf "%-7s ours %7.2f s  %-11s %7.2f s   ours/base time %.2f  (base/ours %.2f)   peak ours %6.1f MB  base %6.1f MB  [%d runs]\n",
           name, os, base, bs, os / bs, bs / os, om / 1024, bm / 1024, runs }'
}

for row in "${rows[@]}"; do
  case $row in
    noisy)  [ -d "$work/noisy" ] || noisy_photos; compare noisy noisy 1600 pipeline ;;
    render) [ -d "$work/noisy" ] || noisy_photos; compare render noisy 1600 render_only ;;
    real)   [ -d "$work/real" ] || real_photos; compare real real 1600 pipeline ;;
    own)    [ -d "$work/real" ] || real_photos; compare own real own pipeline ;;
    small)  [ -d "$work/small" ] || small_photos; compare small small 1600 render_only ;;
    memory)
      [ -d "$work/real" ] || real_photos
      mkdir -p "$work/real3" && cp "$work"/real/photo00[1-3].jpg "$work/real3/"
      library real1; library real3; library real
      m1=() m3=() m30=()
      for r in $(seq "$runs"); do
        timed o ours real1 1600; m1+=("${o#* }")
        timed o ours real3 1600; m3+=("${o#* }")
        timed o ours real 1600; m30+=("${o#* }")
      done
      awk -v a="$(median "${m1[@]}")" -v c="$(median "${m3[@]}")" -v b="$(median "${m30[@]}")" 'BEGIN {
        printf "memory  peak exporting 1 photo %6.1f MB, 3 photos %6.1f MB, 30 photos %6.1f MB  (30/3: %.2f)\n",
               a / 1024, c / 1024, b / 1024, b / c }' ;;
    big)
      [ -d "$work/big" ] || big_photo
      library big
      size=$(stat -c %s "$work/big/big.jpg"); mb=()
      for r in $(seq "$runs"); do timed o ours big own; mb+=("${o#* }"); done
      awk -v m="$(median "${mb[@]}")" -v s="$size" 'BEGIN {
        printf "big     peak exporting one %.1f MB JPEG at own size: %.1f MB = %.2f x the file\n", s / 1048576, m / 1024, m * 1024 / s }' ;;
    *) echo "export_bench: unknown row $row"; exit 2 ;;
  esac
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
