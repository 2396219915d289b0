#!/bin/bash
# Fuzzes the level definition loader with libFuzzer under ASan and UBSan for a
# bounded time, starting from small .def files. Not part of the test command.
#
#   tools/fuzz_levels.sh [seconds, default 60] [def|map|all, default all]
# (the .map reader is fuzzed under a fixed definition, after the .def loader).
# Crashes are left in build-fuzz-levels/ as crash-* files.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
which=${2:-all}
build=$root/build-fuzz-levels
mkdir -p "$build/corpus" "$build/seeds"

# The level code alone; its neighbours are the stand-ins in the target.
sources=(render3d/eng_level.cpp render3d/eng_map.cpp render3d/eng_model.cpp render3d/eng_settings.cpp render3d/eng_object.cpp
         render3d/eng_object_anim.cpp render3d/eng_object_services.cpp render3d/fuzz/fuzz_level.cpp)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fno-omit-frame-pointer -I"$root" $(printf "$root/%s " "${sources[@]}") -o "$build/fuzz_level"

seed() { printf '%b' "$2" > "$build/seeds/$1.def"; }
sizes='@a 12\r\n@b 9\r\n@c 12\r\n@d 64\r\n@e 32\r\n@f 256\r\n;\r\n'
pics='#GRASS=g.png%3#\r\n$SIDE=s.png\r\n^SHIP=p.png\r\n^FLAG=f.png\r\n'
seed full "$sizes$pics>*WATER=GRASS,9,GRASS,4\r\n<BLINK=SHIP,2,FLAG,3\r\n]FLAME=f,3,5\r\n%1=GRASS,NULL,SIDE,SIDE!,NULL,WATER\r\n&1=SHIP,-50,30,1,1,2,3,4,5,6,7,8\r\n&2=BLINK,5,6,0,0,0,0,0,0,0,0,0\r\n*5,6=1,-20,-25,0,-10,10,45,-20,10,45\r\n*1,1=1,10,0,2,20,5,1,0,5,1\r\n+1=0,0,0,5,7,30,40,0,5,0\r\n+2=60,-20,60,2,0\r\n"
seed blanks "$sizes$pics%1 GRASS NULL SIDE SIDE SIDE SIDE\r\n&4 = SHIP 7 7 2 1 2 3 4 5 6 7 8\r\n*1 2 1 5 0 1 9 2 3 0 4 5\r\n"
seed bare '@j back.png,150,150\r\n&0=X,1\r\n'

[[ $which == map ]] || "$build/fuzz_level" -max_total_time="$seconds" -max_len=4096 -timeout=10 -artifact_prefix="$build/" \
  "$build/corpus" "$build/seeds"

# The map reader: the input is a .map, loaded under a fixed small definition.
map_sources=(${sources[@]/render3d\/fuzz\/fuzz_level.cpp/render3d/fuzz/fuzz_map.cpp})
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fno-omit-frame-pointer -I"$root" $(printf "$root/%s " "${map_sources[@]}") -o "$build/fuzz_map"

mkdir -p "$build/map-corpus" "$build/map-seeds"
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
# An object record: sprite, 27 zero bytes, x, y, z (doubles given as bytes), unlinked (cell x, cell z), tint, brightness.
object() { printf '%s' "$(le16 "$1")"; printf '\\x00%.0s' {1..27}; printf '%s%s%s' "$2" "$3" "$4"; le16 -9999; le16 0; printf '\\x03\\x0f'; }
zero='\x00\x00\x00\x00\x00\x00\x00\x00' d30='\x00\x00\x00\x00\x00\x00\x3e\x40' d60='\x00\x00\x00\x00\x00\x00\x4e\x40'
# A cell: tile, reserved, four up and four down altitudes, tint, brightness.
cell() { le16 "$1"; le16 0; for _ in 1 2 3 4; do le16 "$2"; done; for _ in 1 2 3 4; do le16 "$3"; done; printf '\\x00\\x0f'; }
map_seed() {  # name, saved cell size, depth, width
  local body
  body="$(le16 -1100)$(le16 "$2")$(le16 0)$(le16 2)$(object 0 "$zero" "$zero" "$zero")$(object 1 "$d30" "$zero" "$d60")"
  body+="$(object 3 "$d60" "$d30" "$d30")$(le16 "$3")$(le16 "$4")"
  for ((i = 0; i < $3 * $4; i++)); do body+="$(cell $((i % 4)) $((i % 3 * 6)) -5)"; done
  printf '%b' "$body" > "$build/map-seeds/$1.map"
}
map_seed small 12 4 5
map_seed rescaled 24 3 3
map_seed wide 12 2 30

[[ $which == def ]] || "$build/fuzz_map" -max_total_time="$seconds" -max_len=4096 -timeout=10 -artifact_prefix="$build/map-" \
  "$build/map-corpus" "$build/map-seeds"
