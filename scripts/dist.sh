#!/usr/bin/env bash
# Builds the plug-in for each platform it ships on, reproducibly, and packs
# each build with its install note and SHA-256 sums into dist/.
# Usage: scripts/dist.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
version=$(sed -n 's/^project(dudi_daz_adevi VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

# The same sources give the same files, wherever they are built: the last
# commit's time stands for every date, no path of this machine is compiled
# in (a Release build has no debug information; the symbol tables name
# files without their folders), the DLLs carry no link timestamp (the build
# sees to that).
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export TZ=UTC LC_ALL=C
export CFLAGS="-ffile-prefix-map=$root=."
export CXXFLAGS=$CFLAGS

# name, toolchain file (none: this machine's own), what the note says it is for
platforms=(
    "windows-x86 mingw-i686 32-bit Windows: the plug-in for the host"
    "windows-x64 mingw-x86_64 64-bit Windows: for a 64-bit host that follows the interface's 64-bit layout"
    "linux-i686 m32 32-bit Linux: for a host on Linux with the interface's 32-bit layout"
    "linux-x86_64 - 64-bit Linux: for a 64-bit host on Linux that follows the interface's 64-bit layout"
)

rm -rf dist
mkdir -p dist build-dist
for platform in "${platforms[@]}"; do
    read -r name toolchain purpose <<<"$platform"
    tree=build-dist/$name
    package=dudi_daz_adevi-$version-$name
    rm -rf "$tree"
    toolchain_option=()
    [ "$toolchain" = - ] || toolchain_option=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake")
    cmake -S . -B "$tree" -G Ninja "${toolchain_option[@]}" -DCMAKE_BUILD_TYPE=Release -DSPIN_WERROR=ON \
        -DSPIN_CORE_ONLY=ON -DSPIN_TESTS=OFF >"$tree.log"
    cmake --build "$tree" --target plugin >>"$tree.log"

    staging=build-dist/package/$package
    rm -rf "$staging"
    mkdir -p "$staging"
    cp "$tree/pluginServer.p" "$staging/"
    sed -e "s/@VERSION@/$version/g" -e "s/@PURPOSE@/$purpose/" scripts/install-note.txt >"$staging/INSTALL.txt"
    (cd "$staging" && sha256sum pluginServer.p INSTALL.txt >SHA256SUMS)
    find "$staging" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

    # archives with fixed order, owners and times: Windows users get a zip
    if [[ $name == windows-* ]]; then
        (cd build-dist/package && find "$package" -type f | sort | zip -q -X -D "$root/dist/$package.zip" -@)
    else
        tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
            -C build-dist/package -cf - "$package" | gzip -n -9 >"dist/$package.tar.gz"
    fi
    echo "dist/$package: $purpose"
done
(cd dist && sha256sum ./*.zip ./*.tar.gz | sed 's| \./| |' >SHA256SUMS)
cat dist/SHA256SUMS
