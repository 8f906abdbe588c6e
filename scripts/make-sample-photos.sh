#!/usr/bin/env bash
# make-sample-photos.sh FOLDER: generates a small folder of sample photos (libvips) with titles,
# captions, keywords and GPS positions written by exiftool, for the demo export:
#   Zuerich.jpg           position in the file (north, east); title with an ampersand and umlauts
#   Sydney/Harbour.jpg    position in the file (south, east), in the album "Sydney"
#   Sydney/Opera.jpg      no position in the file (the demo records one in the library only)
#   Quito-Equator.jpg     on the equator (latitude 0): counts as a photo without a position
set -euo pipefail
out=${1:?usage: make-sample-photos.sh FOLDER}
mkdir -p "$out/Sydney"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# make_photo FILE WIDTH HEIGHT HFREQ VFREQ GREEN BLUE
make_photo() {
  vips sines "$tmp/s.v" "$2" "$3" --hfreq "$4" --vfreq "$5"
  vips linear "$tmp/s.v" "$tmp/g.v" 100 128 --uchar
  vips bandjoin_const "$tmp/g.v" "$tmp/c.v" "$6 $7"
  vips jpegsave "$tmp/c.v" "$1" --Q 90
}

make_photo "$out/Zuerich.jpg" 2400 1600 2 1 60 200
make_photo "$out/Sydney/Harbour.jpg" 2048 1536 3 2 180 90
make_photo "$out/Sydney/Opera.jpg" 1600 1200 1 3 220 40
make_photo "$out/Quito-Equator.jpg" 1200 900 4 1 30 30

x() { exiftool -q -overwrite_original -charset iptc=UTF8 -IPTC:CodedCharacterSet=UTF8 "$@"; }
x -IPTC:ObjectName="Zürich & Umgebung" -IPTC:Caption-Abstract="Blick über den See" \
  -IPTC:Keywords="Schweiz" -IPTC:Keywords="Seeufer" -IPTC:Keywords="Café & Bar" \
  -GPSLatitude=47.3769 -GPSLatitudeRef=N -GPSLongitude=8.5417 -GPSLongitudeRef=E "$out/Zuerich.jpg"
x -IPTC:ObjectName="Harbour Bridge" -IPTC:Caption-Abstract="Evening ferry, Sydney" \
  -IPTC:Keywords="Australia" -IPTC:Keywords="bridge" \
  -GPSLatitude=33.852222 -GPSLatitudeRef=S -GPSLongitude=151.210556 -GPSLongitudeRef=E \
  "$out/Sydney/Harbour.jpg"
x -IPTC:ObjectName="Opéra" -IPTC:Caption-Abstract="Position only in the library" \
  -IPTC:Keywords="Australia" "$out/Sydney/Opera.jpg"
x -IPTC:ObjectName="Mitad del Mundo" -IPTC:Caption-Abstract="Exactly on the equator" \
  -IPTC:Keywords="Ecuador" -IPTC:Keywords="Äquator" \
  -GPSLatitude=0 -GPSLatitudeRef=N -GPSLongitude=78.4554 -GPSLongitudeRef=W "$out/Quito-Equator.jpg"
echo "sample photos in $out"
