#!/bin/bash
# Fuzzes the image readers (PCX, TGA, PNG, JPEG) with libFuzzer under ASan and
# UBSan, each for a bounded time, starting from files made by ImageMagick and
# cjpeg. Not part of the test command.
#
#   tools/fuzz_images.sh [seconds per reader, default 60] [readers...]
# Crashes are left in build-fuzz/fuzz-<reader>/ as crash-* files.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
readers=("$@")
[ ${#readers[@]} -eq 0 ] && readers=(pcx tga png jpeg)
build=$root/build-fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DPK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' "${readers[@]}")

convert=/usr/bin/convert
seeds=$build/seeds
mkdir -p "$seeds"/{pcx,tga,png,jpeg}
src=$seeds/src.ppm
# A small picture with flat and busy parts.
python3 - "$src" <<'EOF'
import sys
w, h = 23, 11
px = bytearray()
for y in range(h):
    for x in range(w):
        px += bytes([(x * 11) % 256, (y * 23) % 256, 40 if x < 8 else (x * y * 7) % 256])
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
EOF
if [ -x "$convert" ]; then
  $convert "$src" -type Palette "$seeds/pcx/pal.pcx"
  $convert "$src" -type TrueColor "$seeds/pcx/true.pcx"
  $convert "$src" "$seeds/tga/true.tga"
  $convert "$src" -compress RLE "$seeds/tga/rle.tga"
  $convert "$src" -alpha on -compress RLE "$seeds/tga/rle32.tga"
  $convert "$src" -type Palette "$seeds/tga/mapped.tga"
  $convert "$src" PNG24:"$seeds/png/rgb.png"
  $convert "$src" -alpha on PNG32:"$seeds/png/rgba.png"
  $convert "$src" -interlace PNG PNG24:"$seeds/png/interlaced.png"
  $convert "$src" -define png:bit-depth=8 PNG8:"$seeds/png/pal.png"
  $convert "$src" -colorspace Gray -define png:color-type=0 -define png:bit-depth=4 "$seeds/png/grey4.png"
fi
if [ -x /usr/bin/cjpeg ]; then
  cjpeg -sample 2x2 -outfile "$seeds/jpeg/420.jpg" "$src"
  cjpeg -sample 1x1 -restart 1B -outfile "$seeds/jpeg/444_rst.jpg" "$src"
  cjpeg -sample 2x1 -optimize -outfile "$seeds/jpeg/422.jpg" "$src"
  cjpeg -grayscale -outfile "$seeds/jpeg/grey.jpg" "$src"
fi

cat >"$seeds/png.dict" <<'EOF'
"IHDR"
"PLTE"
"IDAT"
"IEND"
"tRNS"
"\x89PNG\x0d\x0a\x1a\x0a"
EOF
cat >"$seeds/jpeg.dict" <<'EOF'
"\xff\xd8"
"\xff\xc0"
"\xff\xc2"
"\xff\xc4"
"\xff\xda"
"\xff\xdb"
"\xff\xdd"
"\xff\xd9"
"\xff\xd0"
"\xff\x00"
EOF

status=0
for r in "${readers[@]}"; do
  work=$build/fuzz-$r
  mkdir -p "$work/corpus"
  cp -n "$seeds/$r"/* "$work/corpus/" 2>/dev/null || true
  dict=()
  [ -f "$seeds/$r.dict" ] && dict=(-dict="$seeds/$r.dict")
  echo "=== fuzz_$r: $seconds s ==="
  (cd "$work" && "$build/fuzz_$r" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=4096 \
      -malloc_limit_mb=4096 -print_final_stats=1 corpus) || status=1
done
exit $status
