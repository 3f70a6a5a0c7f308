#!/usr/bin/env bash
# configure_names_missing_packages.sh <cmake> <source dir> <scratch dir>
# Configure with a needed library hidden stops with the Debian package to
# install, before any build step. Tests off, so only the product's own
# needs are looked for.
set -euo pipefail
cmake=$1 source=$2 scratch=$3

status=0
check() {
    local name=$1 package=$2
    shift 2
    rm -rf "$scratch/$name"
    local output
    if output=$("$cmake" -S "$source" -B "$scratch/$name" -G Ninja -DBUILD_TESTING=OFF "$@" 2>&1); then
        echo "FAIL $name: configure succeeded"
        status=1
    elif tr -s " \n" "  " <<<"$output" | grep -q "install the Debian package $package"; then
        echo "ok $name: names $package"
    else
        echo "FAIL $name: the message does not name $package:"
        echo "$output"
        status=1
    fi
    rm -rf "$scratch/$name"
}

check qt qtbase5-dev -DCMAKE_DISABLE_FIND_PACKAGE_Qt5=ON
check xcb libxcb1-dev "-DCMAKE_IGNORE_PATH=/usr/include;/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"
exit $status
