#!/bin/bash
# Sets the machine up (the Debian packages that are missing), builds the
# program and its data, then either starts the game ("run") or runs every
# test ("test").
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

packages=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  zlib1g-dev libogg-dev libtheora-dev
  libgtest-dev libgmock-dev libbenchmark-dev gdb
  xvfb xauth x11-apps x11-utils xdotool imagemagick
  libpng-dev libjpeg62-turbo-dev libjpeg-turbo-progs
  ffmpeg libfreetype-dev fonts-dejavu-core
  lame mpg123 libmpg123-dev
  sox
  openmpt123 libopenmpt-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

build() { # build folder, extra cmake options...
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
}

case "$mode" in
  run)
    build build
    cd "$root/build/run"
    exec ./vermora "${@:2}"
    ;;
  test)
    build build
    build build-asan -DPK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    # The tree builds with clang too, without a warning, fuzz targets included
    # (built only, unoptimised and without debug information, to stay quick).
    CC=clang CXX=clang++ build build-clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 \
      -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS=-Werror
    export SDL_AUDIODRIVER=dummy
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    status=0
    for dir in build build-asan; do
      echo "=== tests: $dir ==="
      runtime="$root/$dir/test-runtime/pk-instance"
      rm -rf "$runtime"
      xvfb-run -a -s "-screen 0 1024x768x24" \
        ctest --test-dir "$root/$dir" --output-on-failure -j "$jobs" || status=1
      # The tests' single-instance locks and sockets are gone with them.
      if [ -n "$(ls -A "$runtime" 2>/dev/null)" ]; then
        echo "left behind in $runtime:" $(ls -A "$runtime")
        status=1
      fi
    done
    exit $status
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
