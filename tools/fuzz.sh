#!/bin/bash
# Builds the fuzz targets (clang's libFuzzer, the whole library under ASan and
# UBSan) and runs the named ones, or all, each for the given time. Not part of
# the test command.
#
#   tools/fuzz.sh [seconds per target, default 60] [target...]
#
# A target is <subsystem>/fuzz/fuzz_<name>.cpp, named here as <name> or
# fuzz_<name>; a fuzz_<name>.dict beside it is its dictionary. Each target
# keeps corpus/, crashes/ and log.txt in $FUZZ_DIR/<name>/ (default fuzz-runs/
# at the root, ignored by git); FUZZ_JOBS targets run at once (default 4).
# A crash file runs again alone: build-fuzz/fuzz_<name> <file>.
# Seeds: the generated game files ending in .<name>, and what seed_<name>
# below writes.

# Read whole before it runs: an edit during a long run cannot derail it.
{
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-4}
out=${FUZZ_DIR:-$root/fuzz-runs}
build=$root/build-fuzz

names=()
for t in "$@"; do names+=("${t#fuzz_}"); done
if [ ${#names[@]} -eq 0 ]; then
  for src in "$root"/*/fuzz/fuzz_*.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n#fuzz_}")
  done
fi
for n in "${names[@]}"; do
  if ! ls "$root"/*/fuzz/fuzz_"$n".cpp >/dev/null 2>&1; then
    echo "fuzz: no target fuzz_$n (no */fuzz/fuzz_$n.cpp)" >&2
    exit 2
  fi
done

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DPK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target gamedata pkpack $(printf 'fuzz_%s ' "${names[@]}")
data=$build/run

# ---- seeds beyond the generated files: seed_<name> <folder> ----
picture() { # a small picture with flat and busy parts, as PPM
  python3 - "$1" <<'EOF'
import sys
w, h = 23, 11
px = bytearray()
for y in range(h):
    for x in range(w):
        px += bytes([(x * 11) % 256, (y * 23) % 256, 40 if x < 8 else (x * y * 7) % 256])
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
EOF
}
seed_pcx() {
  python3 - "$1/16.pcx" <<'EOF'
import struct, sys
w, h, line = 13, 5, 2  # 16 colours: 1 bit in each of 4 planes
head = bytes([10, 5, 1, 1]) + struct.pack("<6H", 0, 0, w - 1, h - 1, 72, 72) + bytes(range(0, 144, 3))
head += bytes([0, 4]) + struct.pack("<2H", line, 1) + bytes(58)
body = bytearray()
for y in range(h):
    for plane in range(4):
        for x in range(line):
            v = (y * 37 + plane * 11 + x * 5) & 0xFF
            body += bytes([0xC1, v]) if v >= 0xC0 else bytes([v])
body += bytes([0xC3, 0x5A])  # a run past the last line
open(sys.argv[1], "wb").write(head + body)
EOF
  picture "$1/src.ppm"
  convert "$1/src.ppm" -type Palette "$1/pal.pcx"
  convert "$1/src.ppm" -type TrueColor "$1/true.pcx"
  rm "$1/src.ppm"
}
seed_tga() {
  picture "$1/src.ppm"
  convert "$1/src.ppm" "$1/true.tga"
  convert "$1/src.ppm" -compress RLE "$1/rle.tga"
  convert "$1/src.ppm" -alpha on -compress RLE "$1/rle32.tga"
  convert "$1/src.ppm" -type Palette "$1/mapped.tga"
  rm "$1/src.ppm"
}
seed_png() {
  picture "$1/src.ppm"
  convert "$1/src.ppm" PNG24:"$1/rgb.png"
  convert "$1/src.ppm" -alpha on PNG32:"$1/rgba.png"
  convert "$1/src.ppm" -interlace PNG PNG24:"$1/interlaced.png"
  convert "$1/src.ppm" -define png:bit-depth=8 PNG8:"$1/pal.png"
  convert "$1/src.ppm" -colorspace Gray -define png:color-type=0 -define png:bit-depth=4 "$1/grey4.png"
  rm "$1/src.ppm"
}
seed_jpeg() {
  picture "$1/src.ppm"
  cjpeg -sample 2x2 -outfile "$1/420.jpg" "$1/src.ppm"
  cjpeg -sample 1x1 -restart 1B -outfile "$1/444_rst.jpg" "$1/src.ppm"
  cjpeg -sample 2x1 -optimize -outfile "$1/422.jpg" "$1/src.ppm"
  cjpeg -progressive -outfile "$1/progressive.jpg" "$1/src.ppm"
  cjpeg -grayscale -outfile "$1/grey.jpg" "$1/src.ppm"
  rm "$1/src.ppm"
}
seed_level() {
  cp "$data"/level/*.def "$1/"
  local sizes='@a 12\r\n@b 9\r\n@c 12\r\n@d 64\r\n@e 32\r\n@f 256\r\n;\r\n'
  local pics='#GRASS=g.png%3#\r\n$SIDE=s.png\r\n^SHIP=p.png\r\n^FLAG=f.png\r\n'
  printf '%b' "$sizes$pics>*WATER=GRASS,9,GRASS,4\r\n<BLINK=SHIP,2,FLAG,3\r\n]FLAME=f,3,5\r\n%1=GRASS,NULL,SIDE,SIDE!,NULL,WATER\r\n&1=SHIP,-50,30,1,1,2,3,4,5,6,7,8\r\n&2=BLINK,5,6,0,0,0,0,0,0,0,0,0\r\n*5,6=1,-20,-25,0,-10,10,45,-20,10,45\r\n*1,1=1,10,0,2,20,5,1,0,5,1\r\n+1=0,0,0,5,7,30,40,0,5,0\r\n+2=60,-20,60,2,0\r\n" >"$1/full.def"
  printf '%b' "$sizes$pics%1 GRASS NULL SIDE SIDE SIDE SIDE\r\n&4 = SHIP 7 7 2 1 2 3 4 5 6 7 8\r\n*1 2 1 5 0 1 9 2 3 0 4 5\r\n" >"$1/blanks.def"
  printf '%b' '@j back.png,150,150\r\n&0=X,1\r\n' >"$1/bare.def"
}
seed_map() { # maps for the target's fixed definition (20 x 20, tiles 1..3)
  python3 - "$1" <<'EOF'
import struct, sys
def obj(sprite, x, y, z):  # sprite, 27 bytes, x y z, unlinked cell, tint, brightness
    return struct.pack("<h27xddd", sprite, x, y, z) + struct.pack("<hhBB", -9999, 0, 3, 15)
def cell(i):
    return struct.pack("<hh4h4hBB", i % 4, 0, *([i % 3 * 6] * 4), *([-5] * 4), 0, 15)
def level(name, size, depth, width):
    body = struct.pack("<hhhh", -1100, size, 0, 2) + obj(0, 0, 0, 0) + obj(1, 30, 0, 60)
    body += obj(3, 60, 30, 30) + struct.pack("<hh", depth, width)
    body += b"".join(cell(i) for i in range(depth * width))
    open(f"{sys.argv[1]}/{name}.map", "wb").write(body)
level("small", 12, 4, 5)
level("rescaled", 24, 3, 3)
level("wide", 12, 2, 30)
EOF
}
seed_fnt() { # fonts over the target's own pictures (g.tga, g.pcx, a.flc)
  printf '[Font Properties]\r\nName=Grid\r\nWidth=6\r\nHeight=8\r\nNumFiles=2\r\nPalette=g.pcx\r\n[File001]\r\nName=g.tga\r\nType=1\r\nNumLines=2\r\nLine001= ABC\r\nLine002=DEFG\r\n[File002]\r\nName=g.pcx\r\nType=2\r\nWidth=6\r\nHeight=8\r\nNumLines=1\r\nLine001=abcd\r\n[Character Properties]\r\nMapSrc=\xe9\xe8\r\nMapDst=ea\r\n' >"$1/grid.fnt"
  printf '[Font Properties]\r\nName=Utf\r\nVersion=2\r\nWidth=6\r\nHeight=8\r\nNbFiles=1\r\n[File000001]\r\nName=g.tga\r\nType=1\r\nNbLines=2\r\nLine001=\xc3\xa9\xe2\x82\xacAB\r\nLine002=CD\xf0\x9f\x98\x80E\r\n' >"$1/utf.fnt"
  printf '[Font Properties]\r\nName=Anim\r\nWidth=8\r\nHeight=8\r\nNumFiles=2\r\n[File001]\r\nName=a.flc\r\nType=4\r\nNumLines=2\r\nLine001=A\r\nLine002=B\r\n[File002]\r\nName=a.flc\r\nType=5\r\nNumLines=1\r\nX=0\r\nY=0\r\nWidth=0\r\nHeight=0\r\nLine001=C\r\n' >"$1/anim.fnt"
}
seed_pack() { # small packs of the project's own pack builder
  mkdir -p "$1/files/data"
  printf 'ab' >"$1/files/a"
  printf '[Application]\r\nTitle=Fuzz\r\n' >"$1/files/data/texts.txt"
  "$build/pkpack" "$1/one.dat" "$1/files" a >/dev/null
  "$build/pkpack" --seed 7 "$1/two.dat" "$1/files" >/dev/null
  rm -r "$1/files"
}
seed_ini() {
  cp "$data/data/texts.txt" "$1/texts.ini"
  printf '[Sect2]\r\nKey=2\r\n[Sect]\r\nKey = 12\r\nA=1.5\r\n\r\n[System]\r\nA=-3\r\n' >"$1/sections.ini"
}

seed_mod_events() { # small songs in the target's layout: three header bytes, then tracks
  python3 - "$1" <<'EOF'
import sys
def ev(op, note, params=b"", rows=1, prefix=None):
    code = {0: 0, 1: 1, 2: 2, 4: 3}[len(params)]
    out = bytes([prefix]) if prefix is not None else b""
    return out + bytes([op | (code & 1) << 7, note | (code >> 1) << 7, rows]) + params
def fx(letter, param):
    return ev(ord(letter) - ord("A") + 33, 0, bytes([param]), prefix=125)
def track(*parts):
    body = b"".join(bytes([p]) if isinstance(p, int) else p for p in parts)
    return bytes([len(body)]) + body
notes = track(0, ev(0, 60, bytes([0, 100]), 0, 124), 0, fx("D", 0x0F), 1, fx("H", 0x46),
              2, ev(59, 0, bytes([0xD2]), prefix=125), 0, ev(0, 64, bytes([1]), 0, 124),
              0, fx("S", 0xB1), 3, fx("Q", 0x13), 1, ev(39, 0, bytes([0x10, 62]), prefix=125))
jumps = track(4, fx("C", 0x70), 0, fx("B", 1), 1, fx("S", 0xE2), 1, fx("A", 0x03))
waits = track(0, 126, ev(0, 60, bytes([0])), 1, 127, 127, ev(2, 60), 0, fx("T", 0x05))
for name, head, tracks in [("st3", [0x02, 0x01, 36], [notes, jumps, waits]),
                           ("newer", [0x87, 0x11, 12], [notes, waits, b"\0", jumps, notes]),
                           ("old", [0x41, 0x03, 6], [jumps, notes, notes])]:
    open(sys.argv[1] + "/" + name + ".mod_events", "wb").write(bytes(head) + b"".join(tracks))
EOF
}

seed_s3m() { # small modules of each tracker version, every effect and cell shape in their patterns
  python3 - "$1" <<'EOF'
import struct, sys
def pad16(b):
    return b + bytes(-len(b) % 16)
def pattern(cells):
    rows = []
    for r in range(64):
        row = b""
        for ch, note, ins, vol, cmd, info in cells.get(r, []):
            w, body = ch, b""
            if note is not None: w |= 0x20; body += bytes([note, ins])
            if vol is not None: w |= 0x40; body += bytes([vol])
            if cmd is not None: w |= 0x80; body += bytes([cmd, info])
            row += bytes([w]) + body
        rows.append(row + b"\0")
    data = b"".join(rows)
    return struct.pack("<H", len(data) + 2) + data
def song(version, flags, settings, patterns, orders, wide=False):
    samples = [bytes((i * 16) & 255 for i in range(32)), bytes([0x80 + (40 if i < 8 else -40) for i in range(16)])]
    ins_at, pat_at, body = [], [], b""
    head_len = 0x60 + len(orders) + 2 * 2 + 2 * len(patterns) + 32
    at = (head_len + 15) // 16 * 16
    ins_block, data_block = [], []
    for n, d in enumerate(samples):
        ins_block.append(at); at += 0x50
    for n, d in enumerate(samples):
        data_block.append(at)
        at += (len(d) * (2 if wide else 1) + 15) // 16 * 16
    for p in patterns:
        pat_at.append(at); at += (len(p) + 15) // 16 * 16
    head = bytearray(b"seed".ljust(28, b"\0") + bytes([0x1A, 16, 0, 0]))
    head += struct.pack("<HHHHHH", len(orders), 2, len(patterns), flags, version, 2) + b"SCRM"
    head += bytes([64, 6, 125, 0xB0, 16, 252]) + bytes(10)
    head += bytes(settings) + bytes(orders)
    head += b"".join(struct.pack("<H", a // 16) for a in ins_block)
    head += b"".join(struct.pack("<H", a // 16) for a in pat_at)
    head += bytes([0x20 | (c * 5 & 15) for c in range(32)])
    out = pad16(bytes(head))
    for n, d in enumerate(samples):
        seg = data_block[n] // 16
        loop = n == 1
        ins = bytes([1]) + b"sample.raw".ljust(12, b"\0") + bytes([seg >> 16]) + struct.pack("<H", seg & 0xFFFF)
        ins += struct.pack("<III", len(d), 4 if loop else 0, len(d)) + bytes([48, 0, 0, (1 if loop else 0) | (4 if wide else 0)])
        ins += struct.pack("<I", 8363) + bytes(12) + b"sample".ljust(28, b"\0") + b"SCRS"
        out += ins
    for d in samples:
        out += pad16(b"".join(bytes([0, x]) for x in d) if wide else d)
    for p in patterns:
        out += pad16(p)
    return out
effects = {r: [(0, 0x40 + r % 12, 1 + r % 2, 64 - r, 1 + r % 26, (r * 37) & 255)] for r in range(0, 64, 2)}
effects[1] = [(0, 254, 0, None, None, 0), (1, 0x32, 2, 70, 19, 0xD2)]
effects[3] = [(0, 0x9F, 1, None, 7, 0x20), (1, None, 0, 10, 12, 0x02)]
effects[5] = [(1, 0x51, 0, None, 24, 0xC0)]
pieces = [pattern(effects), pattern({0: [(0, 0x40, 1, None, 3, 0x10)], 10: [(2, 0x44, 2, 32, 2, 0)]})]
st3 = [0, 0, 8, 9] + [255] * 28
newer = [0, 8, 1, 0x89] + [255] * 28
for name, args in [("st300", (0x1300, 0, st3, pieces, [0, 1, 254, 0, 255])),
                   ("st320", (0x1320, 0x40, st3, pieces, [1, 0, 255])),
                   ("amiga", (0x1310, 0x10, st3, pieces, [0, 1])),
                   ("newer", (0x5130, 0x01, newer, pieces, [0, 1, 1], True))]:
    open(sys.argv[1] + "/" + name + ".s3m", "wb").write(song(*args))
EOF
}

seed_mp3() { # short lame files of a two-tone chord, each after its settings byte
  local tmp=$1/tmp.wav
  sox -n -r 44100 -c 2 -b 16 "$tmp" synth 0.15 sine 300 sine 2000 gain -6 2>/dev/null
  local n=0
  for opts in "-b 128 -m j" "-b 32 -m m --resample 22.05" "-V 5" "-b 64 -p --resample 16" "-b 320 -m s"; do
    lame -t --quiet $opts "$tmp" "$1/raw.mp3"
    { printf "\\x$(printf %02x $((n * 37 & 255)))"; cat "$1/raw.mp3"; } >"$1/lame$n.mp3"
    n=$((n + 1))
  done
  rm -f "$tmp" "$1/raw.mp3"
}

seed_demo() { # a list, a zero byte, a recording (the target's layout)
  python3 - "$1" "$data/level/level01.dem" <<'PY'
import struct, sys
def dem(level, steps, values):
    return struct.pack("<3i", level, len(steps), len(values)) + bytes(steps) + struct.pack("<%di" % len(values), *values)
small = dem(1, [16, 4, 8, 36, 1, 2] * 7, list(range(0, 32767, 1500)))
shipped = open(sys.argv[2], "rb").read()
seeds = {
    "cycle": b"$010 level\\title.map\r\n@\r\n#fuzz.dem\r\n" + b"\0" + small,
    "shipped": b"; the list\r\n#fuzz.dem\r\n$005_x.map\r\n" + b"\0" + shipped,
    "unloads": b"@\r\n@\r\n" + b"\0" + struct.pack("<3i", 1, 0, 0),
    "short": b"#fuzz.dem\r\n" + b"\0" + dem(7, [32] * 20, [5, -1, 3])[:30],
}
for name, b in seeds.items():
    open(f"{sys.argv[1]}/{name}.demo", "wb").write(b)
PY
}

seed_language() {
  cp "$data/data/languages.txt" "$1/"
  printf '[Languages]\r\nNumLanguages=2\r\nDefault=2\r\nIncluded_02=1\r\nLanguage_02=Two\r\n[Two]\r\nName=Zwei\r\nNumber=5\r\n' >"$1/one.txt"
}

seed_wav() { # small files of each layout the readers meet
  python3 - "$1" <<'EOF'
import struct, sys
def chunk(i, b): return i + struct.pack("<I", len(b)) + b + (b"\0" if len(b) & 1 else b"")
def fmt(tag, ch, rate, bits, extra=None):
    align = ch * bits // 8
    b = struct.pack("<HHIIHH", tag, ch, rate, rate * align, align, bits)
    return b if extra is None else b + struct.pack("<H", len(extra)) + extra
def wav(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body
data = bytes((i * 37) & 0xFF for i in range(240))
files = {
    "u8stereo": wav(chunk(b"fmt ", fmt(1, 2, 22050, 8)), chunk(b"data", data)),
    "s16mono18": wav(chunk(b"fmt ", fmt(1, 1, 11025, 16, b"")), chunk(b"data", data)),
    "chunks": wav(chunk(b"LIST", b"INFOISFT" + struct.pack("<I", 3) + b"ab\0\0"),
                  chunk(b"fmt ", fmt(1, 1, 44100, 16)), chunk(b"fact", struct.pack("<I", 120)),
                  chunk(b"data", data)),
    "extensible": wav(chunk(b"fmt ", fmt(0xFFFE, 2, 48000, 16, bytes(22))), chunk(b"data", data)),
    "cut": wav(chunk(b"fmt ", fmt(1, 2, 44100, 16)), chunk(b"data", data))[:150],
}
for name, b in files.items():
    open(f"{sys.argv[1]}/{name}.wav", "wb").write(b)
EOF
}
seed_wav_mmio() {
  seed_wav "$1"
  find "$data/snd" -name '*.wav' -size -16384c -exec cp {} "$1/" \;
}

# Generated seeds are files below this size (default 32 KiB): the game's
# full-screen pictures cost a tenth of a second each run.
declare -A seed_bytes=([png]=4096)

prepare() { # name
  local n=$1 dir=$out/$1
  mkdir -p "$dir/corpus" "$dir/crashes" "$dir/tmp"
  rm -rf "$dir/seeds"
  mkdir -p "$dir/seeds"
  # Large generated files would only make every run slow.
  find "$data" -type f -iname "*.$n" -size -"${seed_bytes[$n]:-32768}"c -exec cp {} "$dir/seeds/" \;
  if declare -F "seed_$n" >/dev/null; then "seed_$n" "$dir/seeds"; fi
}

run() { # name
  local n=$1 dir=$out/$1 dict=()
  local d
  d=$(ls "$root"/*/fuzz/fuzz_"$n".dict 2>/dev/null | head -1 || true)
  [ -n "$d" ] && dict=(-dict="$d")
  # The target runs in an empty folder, its scratch files in memory where it
  # can; the scratch goes with the run, however the run ends.
  local memory=$dir/tmp scratch
  [ -d /dev/shm ] && [ -w /dev/shm ] && memory=/dev/shm
  scratch=$(mktemp -d "$memory/pk-fuzz-$n.XXXXXX")
  (cd "$dir/tmp" && TMPDIR="$scratch" "$build/fuzz_$n" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$dir/crashes/" "$dir/corpus" "$dir/seeds") \
    >"$dir/log.txt" 2>&1 || true
  rm -rf "$scratch"
}

for n in "${names[@]}"; do prepare "$n"; done
echo "fuzzing ${names[*]} for $seconds s each, $jobs at once; logs in $out/<name>/log.txt"
for n in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$n" &
done
wait

status=0
printf '%-8s %12s %8s %8s %8s %10s %8s\n' target executions exec/s cov ft corpus crashes
for n in "${names[@]}"; do
  dir=$out/$n log=$out/$n/log.txt
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1 || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  files=$(find "$dir/corpus" -type f | wc -l)
  bytes=$(du -sb "$dir/corpus" | cut -f1)
  crashes=$(find "$dir/crashes" -type f | wc -l)
  [ "$crashes" -gt 0 ] && status=1
  [ -z "$execs" ] && status=1
  printf '%-8s %12s %8s %8s %8s %10s %8s\n' "$n" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
    "$files/$((bytes / 1024))K" "$crashes"
done
exit $status
}
