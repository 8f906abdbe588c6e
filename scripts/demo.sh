#!/usr/bin/env bash
# The main job, end to end on a fresh machine: installs what is missing, builds, starts the local
# stand-in of the Tavlo service on a free port, builds a sample photo library (generated photos, some
# with GPS in the file, one with its position only in the library, one on the equator; titles and
# keywords with non-ASCII text and an ampersand), exports it into a new album, prints each photo's
# address from the library, and stops the service.
#
# Everything lives in $TAVLO_DEMO_DIR (default /tmp/tavlo-demo, made anew each run; your own
# preferences and keyring are not touched). Afterwards the service's data stays there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target tavlo-export tavlo-localservice

demo=${TAVLO_DEMO_DIR:-/tmp/tavlo-demo}
rm -rf "$demo"
mkdir -p "$demo/home"
export HOME="$demo/home" XDG_CONFIG_HOME="$demo/home/.config" XDG_DATA_HOME="$demo/home/.local/share"
export TAVLO_LIBRARY_DIR="$demo/home/Library" TAVLO_PASSWORD_STORE="file:$demo/home/passwords.plist"
bin=$PWD/build/apps

echo "== starting tavlo-localservice"
"$bin/tavlo-localservice" --port 0 --data-dir "$demo/service" --quiet >"$demo/service.log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q 'http://127.0.0.1:' "$demo/service.log" && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$demo/service.log"; exit 1; }
  sleep 0.1
done
service=$(grep -o '127\.0\.0\.1:[0-9]*' "$demo/service.log" | head -1)
[ -n "$service" ] || { echo "the local service did not start"; cat "$demo/service.log"; exit 1; }
echo "   listening on http://$service/ (account demo, password demo)"

echo "== building the sample library"
bash scripts/make-sample-photos.sh "$demo/photos"
"$bin/tavlo-export" --library "$demo/Library" library import "$demo/photos"
# Opera.jpg has no GPS in its file: its position is kept in the library only, where the plug-in's
# database reader finds it. Its id is looked up by its file name in the library's listing.
opera=$("$bin/tavlo-export" library list |
  awk '/^  [0-9]+  /{id=$1} /file: (.*\/)?Opera\.jpg /{print id; exit}')
[ -n "$opera" ] || { echo "Opera.jpg is not in the sample library"; exit 1; }
"$bin/tavlo-export" library locate "$opera" -33.856784 151.215297

echo "== exporting into the album \"Sample Trip\""
echo demo | "$bin/tavlo-export" --service "$service" export --account demo --password-stdin --remember \
  --size 1600 --privacy 500 --into-album "Sample Trip" --no-open

echo "== the library afterwards (each uploaded photo's address is in its comment)"
"$bin/tavlo-export" library list
kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true
trap - EXIT
echo "== done; the local service has stopped. Its data stays in $demo/service; to browse the uploaded photos, start it again:"
echo "   $bin/tavlo-localservice --port 0 --data-dir $demo/service"
