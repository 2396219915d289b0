#!/bin/bash
# Fuzzes the level definition loader with libFuzzer under ASan and UBSan for a
# bounded time, starting from small .def files. Not part of the test command.
#
#   tools/fuzz_levels.sh [seconds, default 60]
# Crashes are left in build-fuzz-levels/ as crash-* files.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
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

"$build/fuzz_level" -max_total_time="$seconds" -max_len=4096 -timeout=10 -artifact_prefix="$build/" \
  "$build/corpus" "$build/seeds"
