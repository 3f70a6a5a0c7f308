#!/usr/bin/env bash
# Builds what is installed twice, from two copies of the committed sources
# in folders of different names and lengths, and compares the installed
# files byte for byte. Run by hand (it is not part of test.sh): it is two
# builds without the compiler cache, about twice the time of a build with
# BUILD_TESTING=OFF. Exits 0 when every file is the same.
# Usage: scripts/check-reproducible.sh [scratch folder]
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SCRATCH="${1:-$(mktemp -d)}"
mkdir -p "$SCRATCH"
SCRATCH="$(cd "$SCRATCH" && pwd)"

# A compiler cache would hand back objects instead of compiling them.
export CCACHE_DISABLE=1

build_copy() {
    local source=$1
    rm -rf "$source"
    mkdir -p "$source"
    git -C "$ROOT_DIR" archive HEAD | tar -x -C "$source"
    cmake -S "$source" -B "$source/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$source/build" --parallel "$(nproc)" >"$source/build.log"
    DESTDIR="$source/installed" cmake --install "$source/build" --prefix /usr >/dev/null
}

first="$SCRATCH/a"
second="$SCRATCH/sources-in-a-longer-folder"
build_copy "$first"
build_copy "$second"

status=0
(cd "$first/installed" && find . -type f -o -type l | sort) >"$SCRATCH/first.txt"
(cd "$second/installed" && find . -type f -o -type l | sort) >"$SCRATCH/second.txt"
diff -u "$SCRATCH/first.txt" "$SCRATCH/second.txt" || { echo "the two installations hold different files"; status=1; }
while read -r file; do
    if ! cmp -s "$first/installed/$file" "$second/installed/$file"; then
        echo "differs: $file"
        status=1
    fi
done <"$SCRATCH/first.txt"
[ "$status" -eq 0 ] && echo "reproducible: $(wc -l <"$SCRATCH/first.txt") installed files are identical"
exit $status
