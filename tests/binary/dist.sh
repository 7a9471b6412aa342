#!/usr/bin/env bash
# Checks what `make dist` produced: the four packages and their sums, and
# in each the plug-in file, checked as the build trees check theirs.
# Usage: tests/binary/dist.sh DIST_DIR VERSION
set -euo pipefail
dist=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "dist: $*" >&2
    exit 1
}

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "an archive does not match dist/SHA256SUMS"

for name in windows-x86 windows-x64 linux-i686 linux-x86_64; do
    package=dudi_daz_adevi-$version-$name
    case $name in
    windows-*) unzip -q "$dist/$package.zip" -d "$work" ;;
    *) tar -xzf "$dist/$package.tar.gz" -C "$work" ;;
    esac
    dir=$work/$package
    (cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "$package: files do not match its SHA256SUMS"
    [ -s "$dir/INSTALL.txt" ] || fail "$package has no install note"
    [ "$(ls "$dir" | tr '\n' ' ')" = "INSTALL.txt SHA256SUMS pluginServer.p " ] ||
        fail "$package holds $(ls "$dir" | tr '\n' ' ')"
    case $name in
    windows-x86) checks=(name exports imports "version $version") objdump=i686-w64-mingw32-objdump ;;
    windows-x64) checks=(name exports imports "version $version") objdump=x86_64-w64-mingw32-objdump ;;
    *) checks=(exports needed constructors) ;;
    esac
    for check in "${checks[@]}"; do
        read -r what argument <<<"$check"
        case $name in
        windows-*) bash "$here/pe_plugin.sh" "$what" "$dir/pluginServer.p" "$objdump" $argument >/dev/null ;;
        *) bash "$here/elf_plugin.sh" "$what" "$dir/pluginServer.p" >/dev/null ;;
        esac || fail "$package: the $what check failed"
    done
    echo "dist: $package passes its checks (${checks[*]})"
done
